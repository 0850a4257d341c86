// Time to open (decrypt + list + sort) and to close after a change (marker check +
// encrypt + write back; an unchanged archive is not written) an archive window on a
// ".kzd" holding 10,000 small entries and on one holding a 256 MiB entry, beside
// "openssl enc -d -bf-ecb" + "unzip -l" (and "openssl enc -e") on the same zip; and the
// time to sort the 10,000-entry list.
//
// usage: archive_bench [folder [MiB]]   (default: a fresh folder under the system's
// temp, and 256 MiB for the large entry)
//
// archive_bench --operations [folder [MiB]] instead times the four operations on an
// archive holding one large entry of random bytes (300 MiB by default) and a small one,
// paired run by run with the command-line tools doing the same work:
//   open     ".kzd" decrypted and listed     openssl enc -d -bf-ecb + unzip -l
//   add      the large file to a new ".kzd"  zip -P (the entry protected, as ours)
//   extract  the large entry                 unzip -P -o
//   delete   the small entry                 zip -d
// and, on an archive of 500 entries of 100 KB beside the large one (5 pairs each):
//   extract *   every entry, flushed             unzip -P + sync -f
//   add 5       five small files in one add      zip -P on a copy + sync -f
//   delete *    every entry in one delete        zip -d of every name on a copy
//   delete 20   every 25th small entry           zip -d of those names on a copy
// Ours includes what the program does around the engine: the working zip's old form
// wiped (2 passes) after a change, the extracted file flushed before its rename.
// Needs openssl and unzip on the PATH for the comparison figures.
//
// archive_bench --tree [folder [entries...]] drives the archive window itself on archives
// shaped like a source tree (files of 1-4 KB in folders, 1,000, 10,000 and 50,000 by
// default), ".zip" and ".kzd", paired run by run with Info-ZIP doing the same work:
//   open       the window opened on the ".zip"    unzip -l
//   extract *  every row, into the archive's folder  unzip + sync -f
//   add 10     ten files of 2 KB, list rebuilt      zip -j on a copy + sync -f
//   delete 10  those ten rows, list rebuilt         zip -d on a copy + sync -f
// ARCHIVE_BENCH_STEPS=extract,add (open, extract, add: add takes delete with it) runs
// only those steps.
// Each step of ours runs from its menu item, as a click on it does, and is timed twice:
// the call (the command's work, up to its completion box) and the window (up to the
// window's done state: the completion box shown, the list rebuilt and painted, the bar
// hidden); both ratios are printed. Beside them the read and write system calls per
// entry, and what the painted bar showed: when it first moved, the longest time it stood
// still, whether it ever fell, and whether 100 % was painted before it hid.

#include "archive/ArchiveSession.h"
#include "archive/ArchiveSort.h"
#include "archive/ArchiveWindow.h"
#include "crypto/EncryptedContainer.h"
#include "widgets/Dialogs.h"
#include "platform/ProgressPhase.h"
#include "resources/Strings.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"
#include "platform/TimeZone.h"
#include "wipe/Wipe.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace kryzel;

namespace {

constexpr int kRepeats = 3;
const QByteArray kKey = "bench";

double bestOf(const std::function<double()> &run)
{
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i)
        best = std::min(best, run());
    return best;
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window shown, without sounds or completion boxes.
void showQuietly(TMainForm &form)
{
    form.setArguments({});
    form.resize(1000, 700);
    form.show();
    settle();
    Settings &s = settings();
    s.Sound = false;
    s.Beep = false;
    s.MessageWindow = false;
}

// A zip as the archive window makes them: every entry protected with the archive
// password. Entries come in a shuffled order with sizes and times of their own.
bool makeZip(const QString &path, int entries, qint64 entryBytes, bool store)
{
    QFile::remove(path);
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    const QByteArray password = settings().ZipPassword.toLatin1();
    std::vector<int> order(std::size_t(entries), 0);
    for (int i = 0; i < entries; ++i)
        order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    std::vector<QByteArray> keep;   // libzip reads the buffers at zip_close
    keep.reserve(order.size());
    for (int n : order) {
        QByteArray data(entryBytes > 0 ? entryBytes : 200 + n % 800, Qt::Uninitialized);
        for (qsizetype k = 0; k < data.size(); k += 4) {
            const quint32 v = QRandomGenerator::global()->generate() % (n % 3 == 0 ? 4u : 0xFFFFFFFFu);
            std::memcpy(data.data() + k, &v, size_t(std::min<qsizetype>(4, data.size() - k)));
        }
        keep.push_back(data);
        zip_source_t *src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const QByteArray name = entries == 1 ? QByteArray("large.bin") : QByteArray("Entry %1.txt").replace("%1", QByteArray::number(n));
        const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return false;
        zip_set_file_compression(za, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.constData());
        // Times spread over 1985-2030, so the TimeStamp sort has work to do.
        zip_file_set_mtime(za, zip_uint64_t(index), time_t(504921600 + qint64(n) * 141803), 0);
    }
    return zip_close(za) == 0;
}

double runTool(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return seconds(t);
}

struct Figures
{
    double open = 0, close = 0, closeWiping = 0, closeUnchanged = 0, sort = 0, toolOpen = -1, toolClose = -1;
    int rows = 0;
};

Figures measure(TMainForm &form, const QString &folder, const QString &name, int entries, qint64 bytes)
{
    Figures f;
    const QString zip = folder + name + QStringLiteral(".zip");
    const QString kzd = folder + name + QStringLiteral(".kzd");
    if (!makeZip(zip, entries, bytes, entries == 1)
        || !EncryptFileToContainer(zip, kzd, reinterpret_cast<const unsigned char *>(kKey.constData()), int(kKey.size()))) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(kzd));
        return f;
    }

    const auto openWindow = [&](QPointer<TArchiveForm> *window) {
        form.setKey(SecretBytes(reinterpret_cast<const unsigned char *>(kKey.constData()), std::size_t(kKey.size())));
        QString path = kzd;
        QElapsedTimer t;
        t.start();
        *window = form.OpenArchiveWindow(path, true);
        const double took = seconds(t);
        settle();
        return took;
    };
    const auto closeWindow = [&](QPointer<TArchiveForm> &window) {
        QElapsedTimer t;
        t.start();
        window->subWindow()->close();
        const double took = seconds(t);
        settle();
        return took;
    };
    // An unchanged archive is not written back at all.
    {
        double best = 1e30;
        for (int i = 0; i < kRepeats; ++i) {
            QPointer<TArchiveForm> w;
            openWindow(&w);
            if (!w || !w->isOpen())
                return f;
            best = std::min(best, closeWindow(w));
        }
        f.closeUnchanged = best;
    }
    // A changed one is: a small file is added (not timed) before each close.
    const QString small = folder + name + QStringLiteral(".note");
    for (int passes : {0, 2}) {
        settings().Passes = passes;
        double best = 1e30, bestOpen = 1e30;
        for (int i = 0; i < kRepeats; ++i) {
            QPointer<TArchiveForm> w;
            bestOpen = std::min(bestOpen, openWindow(&w));
            if (!w || !w->isOpen()) {
                std::fprintf(stderr, "the window did not open %s\n", qPrintable(kzd));
                return f;
            }
            f.rows = int(w->rows().size());
            if (entries > 1 && passes == 0) {
                // Sorting the list as a column click does (rows, list widget, selection).
                for (int column : {1, 2, 4, 0}) {
                    settings().SortColumn = column;
                    QElapsedTimer t;
                    t.start();
                    w->SortList();
                    f.sort = std::max(f.sort, seconds(t));
                }
            }
            QFile note(small);
            if (!note.open(QIODevice::WriteOnly) || note.write("changed") != 7)
                return f;
            note.close();
            if (!w->AddSingleFile(small, false)) {
                std::fprintf(stderr, "could not change %s\n", qPrintable(kzd));
                return f;
            }
            best = std::min(best, closeWindow(w));
        }
        f.open = std::min(bestOpen, f.open > 0 ? f.open : 1e30);
        (passes == 0 ? f.close : f.closeWiping) = best;
    }

    // The yardstick: the same zip through OpenSSL's Blowfish-ECB and unzip.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!openssl.isEmpty() && !unzip.isEmpty()) {
        const QString blocks = folder + name + QStringLiteral(".bf");
        const QString plain = folder + name + QStringLiteral(".out.zip");
        const QStringList common = {QStringLiteral("enc"), QStringLiteral("-bf-ecb"), QStringLiteral("-K"),
                                    QString::fromLatin1(kKey.toHex()).leftJustified(32, QLatin1Char('0')),
                                    QStringLiteral("-provider"),
                                    QStringLiteral("legacy"), QStringLiteral("-provider"), QStringLiteral("default")};
        f.toolClose = bestOf([&] { return runTool(openssl, common + QStringList{"-e", "-in", zip, "-out", blocks}); });
        f.toolOpen = bestOf([&] {
            const double d = runTool(openssl, common + QStringList{"-d", "-in", blocks, "-out", plain});
            const double l = runTool(unzip, {QStringLiteral("-l"), plain});
            return d < 0 || l < 0 ? 1e30 : d + l;
        });
        if (f.toolOpen >= 1e30)
            f.toolOpen = -1;
        QFile::remove(blocks);
        QFile::remove(plain);
    }
    QFile::remove(zip);
    QFile::remove(kzd);
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("\n%s (%d rows)\n", what, f.rows);
    const auto line = [](const char *label, double ours, double theirs) {
        if (theirs > 0)
            std::printf("  %-46s %8.3f s   yardstick %8.3f s   ratio %5.2f\n", label, ours, theirs, ours / theirs);
        else
            std::printf("  %-46s %8.3f s\n", label, ours);
    };
    line("open: decrypt + list + sort + show", f.open, f.toolOpen);
    line("close: marker check + encrypt + flush + rename", f.close, f.toolClose);
    line("close with the working zip wiped (2 passes)", f.closeWiping, -1);
    line("close of an unchanged archive (nothing written)", f.closeUnchanged, -1);
    if (f.sort > 0)
        std::printf("  %-46s %8.1f ms (slowest of the columns; target < 100 ms)\n", "sort the list", f.sort * 1000);
}


// ---- the four operations beside the command-line tools ------------------------------

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Pairing
{
    std::vector<double> ours, theirs, ratios;
};

// Runs ours and theirs in turn (one warm-up each, then the counted pairs, the order
// turning every pair); each returns its seconds, or a negative value when it failed.
bool pairUp(Pairing &p, int pairs, const std::function<double()> &ours, const std::function<double()> &theirs)
{
    const auto failed = [](double a, double b) {
        if (a < 0)
            std::fprintf(stderr, "ours failed\n");
        if (b < 0)
            std::fprintf(stderr, "the tool failed\n");
        return a < 0 || b < 0;
    };
    if (failed(ours(), 0) || failed(0, theirs()))
        return false;
    for (int i = 0; i < pairs; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (failed(a, b))
            return false;
        p.ours.push_back(a);
        p.theirs.push_back(b);
        p.ratios.push_back(a / b);
    }
    return true;
}

void printPairing(const char *what, const Pairing &p, const char *peer)
{
    std::printf("  %-10s ours %7.3f s   %-34s %7.3f s   ratio median %5.2f (min %5.2f max %5.2f)\n", what,
                median(p.ours), peer, median(p.theirs), median(p.ratios),
                *std::min_element(p.ratios.begin(), p.ratios.end()),
                *std::max_element(p.ratios.begin(), p.ratios.end()));
}

bool writeRandomFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 n = std::min<qint64>(left, chunk.size());
        if (f.write(chunk.constData(), n) != n)
            return false;
    }
    return f.flush() && ::fsync(f.handle()) == 0;
}

double runQuiet(const QString &program, const QStringList &args, const QString &folder = QString())
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return seconds(t);
}

// The shares an operation reported, with the seconds since it started: how closely the
// bar follows the work.
struct ProgressTrace
{
    QElapsedTimer clock;
    std::vector<std::pair<double, double>> points;   // seconds, share

    void start()
    {
        points.clear();
        clock.start();
        // As the archive window's bar: every part's report mapped into the phase it
        // runs in, wipes only within a change or a save.
        const auto record = [this](double share) { points.emplace_back(seconds(clock), share); };
        const auto sink = [record](double done) { record(ProgressPhase::map(done)); };
        setZipProgress(sink);
        setContainerProgress(sink);
        setWipeProgress([record](double done) {
            if (ProgressPhase::active())
                record(ProgressPhase::map(done));
        });
        ProgressPhase::setSink(record);
    }
    // The share shown at each quarter of the whole time, and whether it never fell.
    QString summary(double total) const
    {
        QString text;
        bool rising = true;
        for (std::size_t i = 1; i < points.size(); ++i)
            rising = rising && points[i].second >= points[i - 1].second;
        for (double quarter : {0.25, 0.5, 0.75, 1.0}) {
            double shown = 0;
            for (const auto &[at, share] : points) {
                if (at <= quarter * total + 1e-9)
                    shown = share;
            }
            text += QStringLiteral("%1% ").arg(int(shown * 100));
        }
        return text + (rising ? QStringLiteral("(rising)") : QStringLiteral("(FELL)"));
    }
};

ProgressTrace &trace()
{
    static ProgressTrace t;
    return t;
}

int operations(const QString &folder, qint64 mib)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (openssl.isEmpty() || zip.isEmpty() || unzip.isEmpty()) {
        std::fprintf(stderr, "openssl, zip and unzip are needed\n");
        return 1;
    }
    constexpr int kPairs = 3;
    const QString password = settings().ZipPassword;
    const SecretBytes key(reinterpret_cast<const unsigned char *>(kKey.constData()), std::size_t(kKey.size()));
    const QString large = folder + QStringLiteral("large.bin");
    const QString small = folder + QStringLiteral("small.txt");
    const QString out = folder + QStringLiteral("out/");
    QDir().mkpath(out);
    if (!writeRandomFile(large, mib << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(large));
        return 1;
    }
    {
        QFile f(small);
        if (!f.open(QIODevice::WriteOnly) || f.write("a small entry\n") != 14)
            return 1;
    }
    std::printf("archive_bench --operations: one %lld MiB entry of random bytes and a small one; "
                "medians of %d pairs after a warm-up\n", mib, kPairs);

    // The archive as the program makes it: both entries in a working zip, saved.
    const QString kzd = folder + QStringLiteral("bench.kzd");
    {
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        if (!session.open(key, rows) || session.add(large) != ArchiveSession::AddResult::Added
            || session.add(small) != ArchiveSession::AddResult::Added
            || session.close(key, true).outcome != SaveOutcome::Saved) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(kzd));
            return 1;
        }
    }
    // The same zip for the tools: decrypted once, and in the tools' own container form.
    const QString plainZip = folder + QStringLiteral("tools.zip");
    const QString blocks = folder + QStringLiteral("tools.bf");
    if (!DecryptContainerToFile(kzd, plainZip, key)) {
        std::fprintf(stderr, "could not decrypt %s\n", qPrintable(kzd));
        return 1;
    }
    const QStringList common = {QStringLiteral("enc"), QStringLiteral("-bf-ecb"), QStringLiteral("-K"),
                                QString::fromLatin1(kKey.toHex()).leftJustified(32, QLatin1Char('0')),
                                QStringLiteral("-provider"), QStringLiteral("legacy"),
                                QStringLiteral("-provider"), QStringLiteral("default")};
    if (runQuiet(openssl, common + QStringList{QStringLiteral("-e"), QStringLiteral("-in"), plainZip,
                                               QStringLiteral("-out"), blocks}) < 0) {
        std::fprintf(stderr, "openssl enc failed\n");
        return 1;
    }

    Pairing open, add, extract, remove;
    QString traces[6];
    std::vector<double> save, engineDelete;
    bool ok = true;
    // Opens the archive, runs `before` untimed, times `step` with its progress traced into
    // *traced (when given) and closes the archive, saved with the key or not saved. The
    // seconds, or -1 when the archive did not open or the step failed.
    using Step = std::function<bool(ArchiveSession &, const std::vector<ArchiveItem> &)>;
    const auto timeStep = [&](const QString &archive, QString *traced, bool save,
                              const std::function<void(ArchiveSession &)> &before, const Step &step) {
        ArchiveSession session(archive);
        std::vector<ArchiveItem> rows;
        if (!session.open(key, rows))
            return -1.0;
        if (before)
            before(session);
        QElapsedTimer t;
        t.start();
        trace().start();
        const bool done = step(session, rows);
        const double took = seconds(t);
        if (traced)
            *traced = trace().summary(took);
        if (save)
            (void)session.close(key, true);
        else
            (void)session.close(SecretBytes(), false);
        return done ? took : -1;
    };
    // Opening: decrypt + list (the working zip is wiped afterwards, not timed).
    std::fprintf(stderr, "open\n");
    ok = ok && pairUp(open, kPairs, [&] {
        ArchiveSession session(kzd);
        std::vector<ArchiveItem> rows;
        QElapsedTimer t;
        t.start();
        trace().start();
        const bool opened = session.open(key, rows) && rows.size() == 2;
        const double took = seconds(t);
        traces[0] = trace().summary(took);
        // Unchanged: nothing to save.
        (void)session.close(key, true);
        return opened ? took : -1;
    }, [&] {
        const QString plain = folder + QStringLiteral("opened.zip");
        QFile::remove(plain);
        const double d = runQuiet(openssl, common + QStringList{QStringLiteral("-d"), QStringLiteral("-in"), blocks,
                                                                QStringLiteral("-out"), plain});
        const double l = runQuiet(unzip, {QStringLiteral("-l"), plain});
        QFile::remove(plain);
        return d < 0 || l < 0 ? -1 : d + l;
    });
    // Adding the large file to a new archive.
    std::fprintf(stderr, "add\n");
    ok = ok && pairUp(add, kPairs, [&] {
        const QString fresh = folder + QStringLiteral("fresh.kzd");
        QFile::remove(fresh);
        ArchiveSession session(fresh);
        std::vector<ArchiveItem> rows;
        if (!session.open(key, rows))
            return -1.0;
        QElapsedTimer t;
        t.start();
        trace().start();
        const bool added = session.add(large) == ArchiveSession::AddResult::Added;
        const double took = seconds(t);
        traces[1] = trace().summary(took);
        // The save that follows: encrypt, flush, rename, the working zip wiped.
        t.start();
        trace().start();
        const bool saved = session.close(key, true).outcome == SaveOutcome::Saved;
        save.push_back(saved ? seconds(t) : -1);
        traces[4] = trace().summary(save.back());
        return added ? took : -1;
    }, [&] {
        const QString fresh = folder + QStringLiteral("fresh.zip");
        QFile::remove(fresh);
        const double took = runQuiet(zip, {QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("-P"), password,
                                           fresh, large});
        QFile::remove(fresh);
        return took;
    });
    // Extracting the large entry.
    std::fprintf(stderr, "extract\n");
    ok = ok && pairUp(extract, kPairs, [&] {
        // Unchanged: nothing to save.
        return timeStep(
            kzd, &traces[2], true, [&](ArchiveSession &) { QFile::remove(out + QStringLiteral("large.bin")); },
            [&](ArchiveSession &session, const std::vector<ArchiveItem> &) {
                return session.extract(QStringLiteral("large.bin"), out);
            });
    }, [&] {
        QFile::remove(out + QStringLiteral("large.bin"));
        return runQuiet(unzip, {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-P"), password, plainZip,
                                QStringLiteral("large.bin"), QStringLiteral("-d"), out});
    });
    QFile::remove(out + QStringLiteral("large.bin"));
    // Deleting the small entry (the archive is not saved afterwards), beside zip -d on a
    // copy of the same zip. beforeRemove runs in the opened session, untimed.
    const auto removeSmall = [&](const QString &archive, QString *traced,
                                 const std::function<void(ArchiveSession &)> &beforeRemove) {
        // Not saved: only the removal is timed.
        return timeStep(archive, traced, false, beforeRemove, [](ArchiveSession &session, const std::vector<ArchiveItem> &) {
            return session.remove(QStringLiteral("small.txt"));
        });
    };
    const auto zipDeleteSmall = [&](const QString &plain) {
        const QString copy = folder + QStringLiteral("delete.zip");
        QFile::remove(copy);
        if (!QFile::copy(plain, copy))
            return -1.0;
        const double took = runQuiet(zip, {QStringLiteral("-q"), QStringLiteral("-d"), copy, QStringLiteral("small.txt")});
        QFile::remove(copy);
        return took;
    };
    std::fprintf(stderr, "remove\n");
    ok = ok && pairUp(remove, kPairs, [&] {
        return removeSmall(kzd, &traces[3], [&](ArchiveSession &session) {
            // The engine's part alone, on a copy of the working zip.
            const QString copy = folder + QStringLiteral("engine.zip");
            QFile::remove(copy);
            if (QFile::copy(session.workingPath(), copy)) {
                QElapsedTimer e;
                e.start();
                if (DeleteFromZip(copy, QStringLiteral("small.txt"), true))
                    engineDelete.push_back(seconds(e));
            }
            QFile::remove(copy);
        });
    }, [&] { return zipDeleteSmall(plainZip); });
    // The small entry of an archive that holds it before the large one: the large one
    // moves down (zip -d copies it to a new file).
    std::fprintf(stderr, "remove-first\n");
    Pairing removeFirst;
    const QString firstKzd = folder + QStringLiteral("first.kzd");
    const QString firstZip = folder + QStringLiteral("first.zip");
    {
        ArchiveSession session(firstKzd);
        std::vector<ArchiveItem> rows;
        ok = ok && session.open(key, rows) && session.add(small) == ArchiveSession::AddResult::Added
            && session.add(large) == ArchiveSession::AddResult::Added
            && session.close(key, true).outcome == SaveOutcome::Saved && DecryptContainerToFile(firstKzd, firstZip, key);
    }
    ok = ok && pairUp(removeFirst, kPairs, [&] { return removeSmall(firstKzd, &traces[5], {}); },
                      [&] { return zipDeleteSmall(firstZip); });

    // An archive of many entries: 500 of 100 KB beside the large one.
    std::fprintf(stderr, "many entries\n");
    constexpr int kMany = 500;
    constexpr int kManyPairs = 5;
    const QString manyFolder = folder + QStringLiteral("many/");
    const QString manyKzd = folder + QStringLiteral("many.kzd");
    const QString manyZip = folder + QStringLiteral("many.zip");
    QDir().mkpath(manyFolder);
    QStringList manyFiles;
    for (int i = 0; i < kMany && ok; ++i) {
        manyFiles << manyFolder + QStringLiteral("e%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        ok = writeRandomFile(manyFiles.last(), 100 << 10);
    }
    QStringList manyNames;
    for (const QString &file : manyFiles)
        manyNames << QFileInfo(file).fileName();
    manyNames << QStringLiteral("large.bin");
    {
        ArchiveSession session(manyKzd);
        std::vector<ArchiveItem> rows;
        ok = ok && session.open(key, rows);
        const std::vector<ArchiveSession::AddResult> added = session.add(manyFiles + QStringList{large});
        ok = ok && std::all_of(added.begin(), added.end(), [](auto r) { return r == ArchiveSession::AddResult::Added; })
            && session.close(key, true).outcome == SaveOutcome::Saved && DecryptContainerToFile(manyKzd, manyZip, key);
    }
    const QString manyOut = folder + QStringLiteral("manyout/");
    const auto clearOut = [&] {
        QDir(manyOut).removeRecursively();
        QDir().mkpath(manyOut);
    };
    // Extract all: ours writes each entry through a temporary file and flushes once;
    // unzip flushes nothing, so sync -f follows it.
    Pairing extractAll, addFive, deleteAllKzd, deleteAllZip;
    QString manyTraces[4];
    std::fprintf(stderr, "extract all\n");
    ok = ok && pairUp(extractAll, kManyPairs, [&] {
        return timeStep(manyKzd, &manyTraces[0], true, [&](ArchiveSession &) { clearOut(); },
                        [&](ArchiveSession &session, const std::vector<ArchiveItem> &rows) {
            // As the archive window's bar: each entry's part sized by its bytes.
            double total = 0;
            for (const ArchiveItem &row : rows)
                total += double(row.UncompressedSize) + 1.0;
            double before = 0;
            bool done = true;
            ExtractionRun run;
            for (const ArchiveItem &row : rows) {
                const double bytes = double(row.UncompressedSize) + 1.0;
                const ProgressPhase part(before / total, bytes / total);
                before += bytes;
                done = session.extract(row.Name, manyOut) && done;
            }
            return run.finish() && done && rows.size() == std::size_t(manyNames.size());
        });
    }, [&] {
        clearOut();
        QElapsedTimer t;
        t.start();
        const double u = runQuiet(unzip, {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-P"), password,
                                          manyZip, QStringLiteral("-d"), manyOut});
        const double s = runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), manyOut});
        return u < 0 || s < 0 ? -1 : seconds(t);
    });
    QDir(manyOut).removeRecursively();
    // Five small files in one add (the archive is not saved afterwards).
    QStringList five;
    for (int i = 0; i < 5 && ok; ++i) {
        five << folder + QStringLiteral("new%1.txt").arg(i);
        QFile f(five.last());
        ok = f.open(QIODevice::WriteOnly) && f.write(QByteArray(2000 + i, char('a' + i))) > 0;
    }
    std::fprintf(stderr, "add five\n");
    ok = ok && pairUp(addFive, kManyPairs, [&] {
        return timeStep(manyKzd, &manyTraces[1], false, {}, [&](ArchiveSession &session, const std::vector<ArchiveItem> &) {
            const std::vector<ArchiveSession::AddResult> added = session.add(five);
            return std::all_of(added.begin(), added.end(),
                               [](auto r) { return r == ArchiveSession::AddResult::Added; });
        });
    }, [&] {
        const QString copy = folder + QStringLiteral("add.zip");
        QFile::remove(copy);
        if (!QFile::copy(manyZip, copy))
            return -1.0;
        QElapsedTimer t;
        t.start();
        const double z = runQuiet(zip, QStringList{QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("-P"),
                                                   password, copy} + five);
        const double s = runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), copy});
        const double took = seconds(t);
        QFile::remove(copy);
        return z < 0 || s < 0 ? -1 : took;
    });
    // Every entry deleted in one command: of the ".kzd" (the old copy of the working zip
    // wiped) and of a plain ".zip", beside zip -d of every name on a copy.
    const auto zipDeleteNames = [&](const QStringList &doomed) {
        const QString copy = folder + QStringLiteral("delete.zip");
        QFile::remove(copy);
        if (!QFile::copy(manyZip, copy))
            return -1.0;
        const double took = runQuiet(zip, QStringList{QStringLiteral("-q"), QStringLiteral("-d"), copy} + doomed);
        QFile::remove(copy);
        return took;
    };
    const auto zipDeleteAll = [&] { return zipDeleteNames(manyNames); };
    const auto deleteNames = [&](const QString &archive, const QStringList &doomed, QString *traced) {
        const QString copy = folder + QStringLiteral("ours-") + QFileInfo(archive).fileName();
        QFile::remove(copy);
        if (!QFile::copy(archive, copy))
            return -1.0;
        const double took = timeStep(copy, traced, false, {}, [&](ArchiveSession &session, const std::vector<ArchiveItem> &) {
            const std::vector<bool> removed = session.remove(doomed);
            return std::find(removed.begin(), removed.end(), false) == removed.end();
        });
        QFile::remove(copy);
        return took;
    };
    std::fprintf(stderr, "delete all\n");
    ok = ok && pairUp(deleteAllKzd, kManyPairs, [&] { return deleteNames(manyKzd, manyNames, &manyTraces[2]); },
                      zipDeleteAll);
    ok = ok && pairUp(deleteAllZip, kManyPairs, [&] { return deleteNames(manyZip, manyNames, nullptr); }, zipDeleteAll);
    // Some entries spread over the archive: every 25th small one, the rest moving down.
    QStringList some;
    for (int i = 0; i < kMany; i += 25)
        some << manyNames[i];
    Pairing deleteSome;
    std::fprintf(stderr, "delete some\n");
    ok = ok && pairUp(deleteSome, kManyPairs, [&] { return deleteNames(manyKzd, some, &manyTraces[3]); },
                      [&] { return zipDeleteNames(some); });
    QDir(manyFolder).removeRecursively();
    for (const QString &name : QStringList{manyKzd, manyZip} + five)
        QFile::remove(name);
    setZipProgress({});
    setContainerProgress({});
    setWipeProgress({});
    ProgressPhase::setSink({});
    for (const QString &name : {kzd, plainZip, blocks, large, small, firstKzd, firstZip})
        QFile::remove(name);
    if (!ok) {
        std::fprintf(stderr, "an operation failed\n");
        return 1;
    }
    printPairing("open", open, "openssl enc -d + unzip -l");
    printPairing("add", add, "zip -P");
    printPairing("extract", extract, "unzip -P");
    printPairing("delete", remove, "zip -d (on a copy)");
    printPairing("delete 1st", removeFirst, "zip -d (on a copy)");
    std::printf("  %d entries of 100 KB beside the large one; medians of %d pairs:\n", kMany, kManyPairs);
    printPairing("extract *", extractAll, "unzip -P + sync -f");
    printPairing("add 5", addFive, "zip -P (on a copy) + sync -f");
    printPairing("delete *", deleteAllKzd, "zip -d (on a copy)");
    printPairing("del * zip", deleteAllZip, "zip -d (on a copy)");
    printPairing("delete 20", deleteSome, "zip -d (on a copy)");
    std::printf("    (delete * of the .kzd includes the wipe of the working zip's old copy)\n");
    std::printf("  delete, the engine alone (no wipe of the old form): %7.3f s\n", median(engineDelete));
    std::printf("  save after the add (encrypt + flush + rename + working zip wiped): %7.3f s\n", median(save));
    const char *names[] = {"open", "add", "extract", "delete", "save", "delete 1st"};
    std::printf("  progress shown at 1/4, 1/2, 3/4 and the end of the time (last run):\n");
    for (int i = 0; i < 6; ++i)
        std::printf("    %-10s %s\n", names[i], qPrintable(traces[i]));
    const char *manyNamesShown[] = {"extract *", "add 5", "delete *", "delete 20"};
    for (int i = 0; i < 4; ++i)
        std::printf("    %-10s %s\n", manyNamesShown[i], qPrintable(manyTraces[i]));
    std::printf("  target: each ratio within 1.3; the machine may be shared, so the paired medians count\n");
    return 0;
}


// ---- a source tree of many small entries, through the archive window ----------------

// Hands out the queued answers in place of the file dialog.
struct QueuedChooser : FileChooser
{
    QList<QStringList> answers;
    QStringList openFiles(QWidget *, const QString &, const QString &, const QString &, bool) override
    {
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
};

// The read and write system calls this process made so far.
qint64 readWriteCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    qint64 calls = 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:") || line.startsWith("syscw:"))
            calls += line.mid(6).trimmed().toLongLong();
    }
    return calls;
}

// Files of 1-4 KB of text in folders of about twenty, two levels deep: a source tree.
QStringList makeTree(const QString &root, int entries)
{
    QStringList files;
    const char *const words[] = {"static ", "int ", "return ", "value", " = ", "(", ");\n", "{\n", "}\n", "if ",
                                 "const ", "auto ", "for ", "size", "// the ", "next", "; ", "std::", "count", "\n"};
    for (int i = 0; i < entries; ++i) {
        const QString folder = root + QStringLiteral("/m%1/d%2/").arg(i / 400, 3, 10, QLatin1Char('0'))
                                          .arg(i / 20 % 20, 2, 10, QLatin1Char('0'));
        if (i % 20 == 0)
            QDir().mkpath(folder);
        const int size = 1024 + int((quint64(i) * 2654435761u) % 3072);
        QByteArray text;
        text.reserve(size + 16);
        quint32 seed = quint32(i) * 2246822519u + 1;
        while (text.size() < size) {
            seed = seed * 1103515245u + 12345u;
            text += words[(seed >> 16) % 20];
        }
        text.truncate(size);
        files << folder + QStringLiteral("f%1.c").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(files.last());
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return {};
    }
    return files;
}

// What the user sees of one command started from its menu item, in seconds from the
// command: when its work ended (the completion box asked for), when the window was done
// (the box shown, the list holding the outcome, the bar hidden, and nothing left to lay
// out or paint; a bar still shown behind the box is told), when the painted bar first moved, the longest time the painted bar
// stood still, whether it ever fell, and whether 100 % was painted before it hid.
struct WindowRun
{
    double call = -1;
    double done = -1;
    double firstMove = -1;
    double still = 0;
    bool rising = true;
    bool paintedFull = false;
    bool barBehindBox = false;
    int boxes = 0;   // other boxes met (answered with their default button)
};

// Runs commands from their menu items and watches the bar's paints, its hiding and the
// boxes shown, on the whole application.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(QProgressBar *bar)
        : m_bar(bar)
    {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { idle(); });
    }
    ~WindowWatch() override { qApp->removeEventFilter(this); }

    // Triggers the action as a click on it does, and waits for the window's done state;
    // `outcome` tells whether the list shows the command's outcome.
    WindowRun run(QAction *action, std::function<bool()> outcome)
    {
        m_run = WindowRun();
        m_outcome = std::move(outcome);
        m_painted.clear();
        m_box = nullptr;
        m_hidAt = -1;
        m_running = true;
        QEventLoop loop;
        QTimer::singleShot(0, this, [&] {
            m_clock.start();
            action->trigger();   // returns once the completion box is closed
            m_running = false;
            if (m_run.done < 0) {
                // No completion box (a failure): done when the command returned.
                m_run.done = seconds(m_clock);
                m_run.call = m_run.call < 0 ? m_run.done : m_run.call;
                m_run.done = -m_run.done;
            }
            loop.quit();
        });
        loop.exec();
        // The painted values: the first move, the still stretches, the fall, the end.
        double last = 0;
        int lastValue = -1;
        for (const auto &[at, value] : m_painted) {
            if (value == lastValue)
                continue;
            if (value > 0 && m_run.firstMove < 0)
                m_run.firstMove = at;
            if (lastValue >= 0 && value < lastValue && value != 0)
                m_run.rising = false;
            m_run.still = std::max(m_run.still, at - last);
            last = at;
            lastValue = value;
        }
        const double end = m_hidAt >= 0 ? m_hidAt : std::fabs(m_run.done);
        m_run.still = std::max(m_run.still, end - last);
        return m_run;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_running)
            return false;
        if (watched == m_bar && event->type() == QEvent::Paint) {
            m_painted.emplace_back(seconds(m_clock), m_bar->value());
        } else if (watched == m_bar && event->type() == QEvent::Hide) {
            if (m_hidAt < 0) {
                m_hidAt = seconds(m_clock);
                m_run.paintedFull = !m_painted.empty() && m_painted.back().second == 100;
            }
        } else if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                if (box->text() == loadString(1505)) {
                    m_box = box;
                    if (m_run.call < 0)
                        m_run.call = seconds(m_clock);
                } else {
                    ++m_run.boxes;
                    std::fprintf(stderr, "box: %s\n", qPrintable(box->text()));
                    QPointer<QMessageBox> answered(box);
                    QTimer::singleShot(0, box, [answered] {
                        if (answered)
                            answered->done(answered->defaultButton() ? answered->standardButton(answered->defaultButton())
                                                                     : QMessageBox::Ok);
                    });
                }
            }
        }
        return false;
    }

private:
    void idle()
    {
        if (!m_running || !m_box || m_run.done >= 0 || !m_outcome())
            return;
        m_run.done = seconds(m_clock);
        // A bar that stays behind the box goes only once the user closes it.
        m_run.barBehindBox = m_bar->isVisible();
        QPointer<QMessageBox> box(m_box);
        QTimer::singleShot(0, box, [box] {
            if (box)
                box->accept();
        });
    }

    QProgressBar *m_bar;
    QElapsedTimer m_clock;
    WindowRun m_run;
    std::function<bool()> m_outcome;
    std::vector<std::pair<double, int>> m_painted;
    QPointer<QMessageBox> m_box;
    double m_hidAt = -1;
    bool m_running = false;
};

// The archive menu's item of that name.
QAction *menuItem(TArchiveForm *window, const char *name)
{
    for (QAction *action : window->archiveMenu()->actions()) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

// A step's call, window and peer figures, pair by pair.
struct StepFigures
{
    std::vector<double> call, window, theirs;
    WindowRun last;
    double calls = 0;   // reads and writes per entry, last run
};

void printStep(const char *what, const StepFigures &s, const char *peer)
{
    if (s.theirs.empty())
        return;
    std::vector<double> callRatios, windowRatios;
    for (std::size_t i = 0; i < s.theirs.size(); ++i) {
        callRatios.push_back(s.call[i] / s.theirs[i]);
        windowRatios.push_back(s.window[i] / s.theirs[i]);
    }
    std::printf("  %-10s call %7.3f s  window %7.3f s   %-26s %7.3f s   ratio call %5.2f  window %5.2f "
                "(window min %5.2f max %5.2f)\n",
                what, median(s.call), median(s.window), peer, median(s.theirs), median(callRatios),
                median(windowRatios), *std::min_element(windowRatios.begin(), windowRatios.end()),
                *std::max_element(windowRatios.begin(), windowRatios.end()));
    const WindowRun &r = s.last;
    std::printf("             %.1f reads+writes per entry; bar (painted, last run): first move %.2f s, still at "
                "most %.2f s, %s, %s\n",
                s.calls, r.firstMove, r.still, r.rising ? "rising" : "FELL",
                r.paintedFull ? "100% painted before it hid" : "HID BEFORE 100% WAS PAINTED");
    if (r.barBehindBox)
        std::printf("             THE BAR STOOD BEHIND THE COMPLETION BOX\n");
}

int tree(const QString &folder, QList<int> counts)
{
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (zip.isEmpty() || unzip.isEmpty()) {
        std::fprintf(stderr, "zip and unzip are needed\n");
        return 1;
    }
    if (counts.isEmpty())
        counts = {1000, 10000, 50000};
    constexpr int kPairs = 3;
    // ARCHIVE_BENCH_STEPS (open, extract, add; add takes delete with it) keeps to those.
    const QStringList only = qEnvironmentVariable("ARCHIVE_BENCH_STEPS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto runs = [&](const char *step) { return only.isEmpty() || only.contains(QLatin1String(step)); };
    const QString password = settings().ZipPassword;
    const SecretBytes key(reinterpret_cast<const unsigned char *>(kKey.constData()), std::size_t(kKey.size()));
    QueuedChooser chooser;
    setFileChooser(&chooser);
    TMainForm form;
    showQuietly(form);
    // The completion box shows as the user sees it; the questions are answered.
    qunsetenv("KRYZEL_BOX_ANSWER");
    settings().MessageWindow = true;
    settings().DeleteAfterUse = false;
    form.setDeleteAfterUseAsked(true);
    WindowWatch watch(form.progressBar());
    std::printf("archive_bench --tree: source-tree archives through the archive window; medians of %d pairs "
                "after a warm-up; peer = Info-ZIP (+ sync -f where ours flushes)\n"
                "  call: from the menu command to the end of its work (the completion box asked for);\n"
                "  window: from the menu command to the window's done state (completion box shown, list rebuilt "
                "and painted, bar hidden)\n", kPairs);

    const auto sync = [](const QString &path) { return runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), path}); };
    bool ok = true;
    for (const int entries : counts) {
        const QString base = folder + QStringLiteral("tree%1/").arg(entries);
        QDir(base).removeRecursively();
        QDir().mkpath(base);
        if (makeTree(base + QStringLiteral("src"), entries).size() != entries) {
            std::fprintf(stderr, "cannot write the tree\n");
            return 1;
        }
        QStringList added;
        for (int i = 0; i < 10; ++i) {
            added << base + QStringLiteral("new/n%1.c").arg(i);
            QDir().mkpath(base + QStringLiteral("new"));
            QFile f(added.last());
            ok = ok && f.open(QIODevice::WriteOnly) && f.write(QByteArray(2048, char('a' + i))) == 2048;
        }
        QStringList addedNames;
        for (const QString &file : added)
            addedNames << QFileInfo(file).fileName();
        for (const bool encrypted : {false, true}) {
            // The archive in a folder of its own: extraction lands beside it.
            const QString at = base + (encrypted ? QStringLiteral("kzd/") : QStringLiteral("zip/"));
            QDir().mkpath(at);
            const QString plain = at + QStringLiteral("tree.zip");
            QStringList zipArgs{QStringLiteral("-q"), QStringLiteral("-r")};
            if (encrypted)
                zipArgs << QStringLiteral("-P") << password;
            ok = ok && runQuiet(zip, zipArgs + QStringList{plain, QStringLiteral("src")}, base) >= 0;
            QString archive = plain;
            if (encrypted) {
                archive = at + QStringLiteral("tree.kzd");
                ok = ok && EncryptFileToContainer(plain, archive, reinterpret_cast<const unsigned char *>(kKey.constData()),
                                                  int(kKey.size()));
                // The peer's copy stays out of the way of the extraction.
                ok = ok && QFile::rename(plain, base + QStringLiteral("peer.zip"));
            } else {
                ok = ok && QFile::copy(plain, base + QStringLiteral("peer.zip"));
            }
            const QString peerZip = base + QStringLiteral("peer.zip");
            if (!ok) {
                std::fprintf(stderr, "cannot make the archives\n");
                return 1;
            }
            const QStringList pass = encrypted ? QStringList{QStringLiteral("-P"), password} : QStringList();
            QPointer<TArchiveForm> window;
            const auto openWindow = [&] {
                form.setKey(key);
                QString path = archive;
                QElapsedTimer t;
                t.start();
                window = form.OpenArchiveWindow(path, true);
                const double took = seconds(t);
                settle();
                return window && window->isOpen() ? took : -1.0;
            };
            const auto closeWindow = [&] {
                if (window) {
                    window->SaveOnClose = false;   // the steps are not written back
                    window->subWindow()->close();
                }
                settle();
            };
            const char *kind = encrypted ? "kzd" : "zip";
            std::printf("\n%d entries, .%s (%lld KB)\n", entries, kind, QFileInfo(peerZip).size() / 1024);
            Pairing open;
            StepFigures extract, add, remove;
            // Runs the window's menu command, with the reads and writes per entry.
            const auto command = [&](StepFigures &step, const char *item, const std::function<bool()> &outcome,
                                     WindowRun *run) {
                const qint64 before = readWriteCalls();
                QAction *action = window ? menuItem(window, item) : nullptr;
                if (!action)
                    return false;
                *run = watch.run(action, outcome);
                step.calls = double(readWriteCalls() - before) / entries;
                return run->done >= 0 && run->call >= 0;
            };
            if (!encrypted && runs("open")) {
                ok = ok && pairUp(open, kPairs, [&] {
                    const double took = openWindow();
                    closeWindow();
                    return took;
                }, [&] { return runQuiet(unzip, {QStringLiteral("-l"), peerZip}); });
            }
            ok = ok && openWindow() >= 0;
            const QString out = at + QStringLiteral("src");
            const auto listed = [&] {
                return window && window->ListView->topLevelItemCount() == int(window->rows().size());
            };
            const auto holdsAdded = [&](bool all) {
                int found = 0;
                for (const ArchiveItem &row : window->rows())
                    found += addedNames.contains(row.Name) ? 1 : 0;
                return all ? found == addedNames.size() : found == 0;
            };
            for (int i = 0; i < kPairs + 1 && ok && runs("extract"); ++i) {
                WindowRun ours;
                double theirs = -1;
                const auto oursRun = [&] {
                    QDir(out).removeRecursively();
                    window->SelectAll();
                    if (!command(extract, "Extract1", [] { return true; }, &ours))
                        ours.done = -1;
                };
                const auto theirsRun = [&] {
                    const QString peerOut = base + QStringLiteral("peer-out");
                    QDir(peerOut).removeRecursively();
                    QDir().mkpath(peerOut);
                    QElapsedTimer t;
                    t.start();
                    const double u = runQuiet(unzip, QStringList{QStringLiteral("-q"), QStringLiteral("-o")} + pass
                                                         + QStringList{peerZip, QStringLiteral("-d"), peerOut});
                    const double f = sync(peerOut);
                    theirs = u < 0 || f < 0 ? -1 : seconds(t);
                };
                if (i % 2 == 0) {
                    oursRun();
                    theirsRun();
                } else {
                    theirsRun();
                    oursRun();
                }
                if (ours.done < 0 || theirs < 0 || !QFileInfo::exists(out)) {
                    std::fprintf(stderr, "extract failed (%d entries, .%s)\n", entries, kind);
                    ok = false;
                } else if (i > 0) {   // the first pair warms up
                    extract.call.push_back(ours.call);
                    extract.window.push_back(ours.done);
                    extract.theirs.push_back(theirs);
                    extract.last = ours;
                }
            }
            QDir(out).removeRecursively();
            QDir(base + QStringLiteral("peer-out")).removeRecursively();
            // Add ten, then delete those ten: the archive comes back to its size.
            const QString peerCopy = base + QStringLiteral("peer-copy.zip");
            for (int i = 0; i < kPairs + 1 && ok && runs("add"); ++i) {
                const bool oursFirst = i % 2 == 0;
                WindowRun oursAdd, oursDelete;
                double theirsAdd = -1, theirsDelete = -1;
                const auto ours = [&] {
                    chooser.answers.append(added);
                    if (!command(add, "Add1", [&] { return listed() && holdsAdded(true); }, &oursAdd)) {
                        oursAdd.done = -1;
                        return;
                    }
                    QList<int> rows;
                    for (int r = 0; r < int(window->rows().size()); ++r) {
                        if (addedNames.contains(window->rows()[std::size_t(r)].Name))
                            rows << r;
                    }
                    if (rows.size() != 10) {
                        oursAdd.done = -1;
                        return;
                    }
                    window->selectRows(rows);
                    setNextBoxAnswer(QMessageBox::Yes);   // the question before the delete
                    if (!command(remove, "Delete1", [&] { return listed() && holdsAdded(false); }, &oursDelete))
                        oursDelete.done = -1;
                };
                const auto theirs = [&] {
                    QFile::remove(peerCopy);
                    if (!QFile::copy(peerZip, peerCopy))
                        return;
                    QElapsedTimer t;
                    t.start();
                    const double z = runQuiet(zip, QStringList{QStringLiteral("-q"), QStringLiteral("-j")} + pass
                                                       + QStringList{peerCopy} + added);
                    const double f = sync(peerCopy);
                    theirsAdd = z < 0 || f < 0 ? -1 : seconds(t);
                    t.restart();
                    const double d = runQuiet(zip, QStringList{QStringLiteral("-q"), QStringLiteral("-d"), peerCopy}
                                                       + addedNames);
                    const double g = sync(peerCopy);
                    theirsDelete = d < 0 || g < 0 ? -1 : seconds(t);
                    QFile::remove(peerCopy);
                };
                if (oursFirst) {
                    ours();
                    theirs();
                } else {
                    theirs();
                    ours();
                }
                if (oursAdd.done < 0 || oursDelete.done < 0 || theirsAdd < 0 || theirsDelete < 0) {
                    std::fprintf(stderr, "add or delete failed (%d entries, .%s)\n", entries, kind);
                    ok = false;
                } else if (i > 0) {   // the first pair warms up
                    add.call.push_back(oursAdd.call);
                    add.window.push_back(oursAdd.done);
                    add.theirs.push_back(theirsAdd);
                    add.last = oursAdd;
                    remove.call.push_back(oursDelete.call);
                    remove.window.push_back(oursDelete.done);
                    remove.theirs.push_back(theirsDelete);
                    remove.last = oursDelete;
                }
            }
            closeWindow();
            if (!ok) {
                std::fprintf(stderr, "a step failed (%d entries, .%s)\n", entries, kind);
                return 1;
            }
            if (!open.ours.empty())
                printPairing("open", open, "unzip -l");
            printStep("extract *", extract, "unzip + sync -f");
            printStep("add 10", add, "zip -j (copy) + sync -f");
            printStep("delete 10", remove, "zip -d (copy) + sync -f");
            QFile::remove(archive);
            QFile::remove(plain);
            QFile::remove(peerZip);
        }
        QDir(base).removeRecursively();
    }
    setFileChooser(nullptr);
    std::printf("\n  target: each window ratio within 1.3 (a .kzd delete adds the overwrite of the removed bytes)\n");
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    settleTimeZone();   // as the program's start does
    // Offscreen unless a platform is asked for (xcb on a display paints as the user sees).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KRYZEL_BOX_ANSWER", "default");
    QTemporaryDir home;
    qputenv("KRYZEL_HOME", QFile::encodeName(home.path() + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QApplication app(argc, argv);
    const bool onlyOperations = argc > 1 && std::strcmp(argv[1], "--operations") == 0;
    const bool onlyTree = argc > 1 && std::strcmp(argv[1], "--tree") == 0;
    if (onlyOperations || onlyTree) {
        --argc;
        ++argv;
    }
    QTemporaryDir scratch;
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(folder));
        return 1;
    }

    if (onlyTree) {
        settings().Passes = 2;
        QList<int> counts;
        for (int i = 2; i < argc; ++i)
            counts << QByteArray(argv[i]).toInt();
        return tree(folder, counts);
    }
    if (onlyOperations) {
        // The program's own plain copies (old forms of the working zip) get 2 passes.
        settings().Passes = 2;
        return operations(folder, argc > 2 ? QByteArray(argv[2]).toLongLong() : 300);
    }

    TMainForm form;
    showQuietly(form);

    std::printf("archive_bench: best of %d runs; yardstick = openssl enc -bf-ecb (+ unzip -l for opening)\n", kRepeats);
    const Figures many = measure(form, folder, QStringLiteral("many"), 10000, 0);
    print("10,000 small entries", many);
    const qint64 mib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 256;
    const Figures large = measure(form, folder, QStringLiteral("large"), 1, mib << 20);
    print(QStringLiteral("one %1 MiB entry").arg(mib).toLatin1().constData(), large);

    // The comparison alone, without the list widget.
    std::vector<ArchiveItem> rows;
    for (int i = 0; i < 10000; ++i) {
        ArchiveItem item;
        item.Name = QStringLiteral("Entry %1.txt").arg((i * 7919) % 10000);
        item.TimeStamp = QStringLiteral("%1/%2/%3 10:00:00").arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                             .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 100, 2, 10, QLatin1Char('0'));
        item.Uncompressed = QString::number((qint64(i) * 104729) % 100000);
        item.Compressed = QString::number((qint64(i) * 1299709) % 50000);
        item.Saved = QString::number(i % 200 - 100) + QLatin1Char('%');
        item.HasSaved = true;
        rows.push_back(item);
    }
    double slowest = 0;
    for (int column = 0; column <= 4; ++column) {
        std::vector<ArchiveItem> copy = rows;
        QElapsedTimer t;
        t.start();
        (void)SortArchiveItems(copy, column);
        slowest = std::max(slowest, seconds(t));
    }
    std::printf("\nCompareArchiveItems sort of 10,000 rows alone: %.1f ms (slowest column)\n", slowest * 1000);
    form.close();
    return 0;
}
