// Time to open (decrypt + list + sort) and to close after a change (marker check +
// encrypt + write back; an unchanged archive is not written) an archive window on a
// ".kzd" holding 10,000 small entries and on one holding a 256 MiB entry, beside
// "openssl enc -d -bf-ecb" + "unzip -l" (and "openssl enc -e") on the same zip; and the
// time to sort the 10,000-entry list.
//
// usage: archive_bench [folder [MiB]]   (default: a fresh folder under the system's
// temp, and 256 MiB for the large entry)
// Needs openssl and unzip on the PATH for the comparison figures.

#include "archive/ArchiveSort.h"
#include "archive/ArchiveWindow.h"
#include "crypto/EncryptedContainer.h"
#include "platform/Dialogs.h"
#include "shell/MainWindow.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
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
        || !TryEncryptFileToContainer(zip, kzd, reinterpret_cast<const unsigned char *>(kKey.constData()), int(kKey.size()))) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(kzd));
        return f;
    }

    const auto openWindow = [&](QPointer<TArchiveForm> *window) {
        form.setKey(reinterpret_cast<const unsigned char *>(kKey.constData()), int(kKey.size()));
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

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KRYZEL_BOX_ANSWER", "default");
    QTemporaryDir home;
    qputenv("KRYZEL_HOME", QFile::encodeName(home.path() + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!QDir(folder).exists()) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(folder));
        return 1;
    }

    TMainForm form;
    form.setArguments({});
    form.resize(1000, 700);
    form.show();
    settle();
    Settings &s = settings();
    s.Sound = false;
    s.Beep = false;
    s.MessageWindow = false;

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
        (void)TrySortArchiveItems(copy, column);
        slowest = std::max(slowest, seconds(t));
    }
    std::printf("\nCompareArchiveItems sort of 10,000 rows alone: %.1f ms (slowest column)\n", slowest * 1000);
    form.close();
    return 0;
}
