// Embedding a 100 MiB archive into a 1 MiB compound document and retrieving it again,
// beside a plain cp of the same bytes (and cp followed by a flush to the disk, as the
// document is flushed before it takes the old one's place). Target: within 3x of cp.
// Usage: hiding_bench [folder for the files] (default: the private temporary folder).

#include "archive/CompoundStorage.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace kryzel;

namespace {

// Both sizes are multiples of eight, so randomBytes fills every byte.
constexpr qsizetype kArchiveBytes = qsizetype(100) << 20;
constexpr qsizetype kDocumentBytes = qsizetype(1) << 20;
constexpr int kRepeats = 3;

// prepare runs before the clock starts, so resetting files is not counted. The fastest of kRepeats
// runs is kept, and any failure gives -1.
double bestSeconds(const std::function<void()> &prepare, const std::function<bool()> &run)
{
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

QByteArray randomBytes(qsizetype size)
{
    // The fixed seed gives the same bytes on every run. Since both calls start from it, the
    // document body equals the archive's first MiB.
    std::mt19937_64 generator(7);
    QByteArray data(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint64 *>(data.data());
    for (qsizetype i = 0; i < size / 8; ++i)
        words[i] = generator();
    return data;
}

// A document like a Word file: a 1 MiB main stream and a few small ones.
bool makeDocument(const QString &path)
{
    gsf_init();
    GError *error = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!sink)
        return false;
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    const QByteArray body = randomBytes(kDocumentBytes);
    // The main stream gets the first 1 MiB minus 8192 bytes (1,040,384), and the table stream gets
    // the last 8192. Together they hold the whole body.
    const std::pair<const char *, QByteArray> streams[] = {
        {"WordDocument", body.left(kDocumentBytes - 8192)},
        {"1Table", body.right(8192)},
        {"\005SummaryInformation", QByteArray(172, 's')},
        {"\001CompObj", QByteArray(106, 'c')},
    };
    for (const auto &[name, data] : streams) {
        GsfOutput *child = gsf_outfile_new_child(root, name, FALSE);
        gsf_output_write(child, size_t(data.size()), reinterpret_cast<const guint8 *>(data.constData()));
        // Each child is closed and released before the root is closed. Closing the root writes out
        // the compound file, and ok reflects that final close.
        gsf_output_close(child);
        g_object_unref(child);
    }
    const bool ok = gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    return ok;
}

bool run(const QString &program, const QStringList &args)
{
    // execute returns the exit code, or a negative value when the program could not start or
    // crashed, so only a clean zero exit counts.
    return QProcess::execute(program, args) == 0;
}

// The last column is the time over cp's: 0.90 s against 0.30 s prints 3.00x. MB/s is taken over
// the archive's bytes.
void report(const char *what, double seconds, double cp)
{
    if (seconds < 0)
        std::printf("%-40s failed\n", what);
    else
        std::printf("%-40s %7.3f s %8.1f MB/s  %5.2fx cp\n", what, seconds, double(kArchiveBytes) / 1e6 / seconds,
                    seconds / cp);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tempFolder();
    const QString folder = QDir::cleanPath(base + QStringLiteral("/hiding-bench"));
    // Leftovers of an earlier run are removed, so every file starts absent.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QString archive = folder + QStringLiteral("/Big.kzd");
    const QString pristine = folder + QStringLiteral("/pristine.doc");
    const QString document = folder + QStringLiteral("/Report.doc");
    const QString copy = folder + QStringLiteral("/copy.kzd");
    const QString out = folder + QStringLiteral("/out");
    QDir().mkpath(out);
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly) || f.write(randomBytes(kArchiveBytes)) != kArchiveBytes)
            return 1;
    }
    if (!makeDocument(pristine))
        return 1;

    // Embedding changes the document, so each embed starts from a fresh copy of pristine.
    const auto freshDocument = [&] {
        QFile::remove(document);
        QFile::copy(pristine, document);
    };
    const auto noCopy = [&] { QFile::remove(copy); };
    const double cp = bestSeconds(noCopy, [&] { return run(QStringLiteral("cp"), {archive, copy}); });
    const double cpSync = bestSeconds(noCopy, [&] {
        return run(QStringLiteral("cp"), {archive, copy}) && run(QStringLiteral("sync"), {copy});
    });
    const double embed = bestSeconds(freshDocument, [&] { return CompoundStorage::embed(document, archive).ok; });
    // Retrieve reads the document the last embed left. Removing the output first makes each run
    // write it anew.
    const double retrieve = bestSeconds([&] { QFile::remove(out + QStringLiteral("/Big.kzd")); },
                                        [&] { return CompoundStorage::retrieve(document, QStringLiteral("Big.kzd"), out).ok; });
    QFile retrieved(out + QStringLiteral("/Big.kzd"));
    QFile original(archive);
    const bool same = retrieved.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly)
        && retrieved.readAll() == original.readAll();

    std::printf("100 MiB archive, 1 MiB document, best of %d, in %s\n", kRepeats, qPrintable(folder));
    report("cp", cp, cp);
    report("cp + sync", cpSync, cp);
    report("embed (document rebuilt once, flushed)", embed, cp);
    report("retrieve (flushed)", retrieve, cp);
    std::printf("retrieved archive byte for byte: %s\n", same ? "yes" : "NO");
    QDir(folder).removeRecursively();
    // Only a mismatch or a failed embed or retrieve makes the exit status 1; the cp timings do
    // not.
    return same && embed >= 0 && retrieve >= 0 ? 0 : 1;
}
