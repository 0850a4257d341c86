// Times UUEncodeFile and UUDecodeFile beside GNU sharutils' uuencode and uudecode on the
// same file (64 MiB of random bytes unless a size in MiB is given), median of the runs:
//     transfer_bench [MiB] [runs]
// The tools' times are whole-process wall times (their start-up is a few milliseconds).
#include "transfer/TransferText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sorts a copy and takes the element at size / 2. That is the middle of 5 runs and the upper
// middle of an even count; empty gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Any failed run makes the result -1, which row prints as failed.
double timeIt(int runs, const std::function<bool()> &job)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!job())
            return -1.0;
        times.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    return median(times);
}

bool runTool(const QString &program, const QStringList &args, const QString &stdoutFile)
{
    QProcess p;
    // The tools write their text to standard output, so the encoder's output file is given here.
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The data lines of a text (after its first line, up to the "`" line), without line ends.
QList<QByteArray> dataLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Starts at 1 to skip the header line, whose name and mode differ between the two encoders. A
    // trailing carriage return is dropped, so CRLF text compares equal.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == "`")
            break;
        out.append(line);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        // mib << 20 bytes is a multiple of four, filled as 32-bit words from a fixed seed.
        QByteArray data(mib << 20, Qt::Uninitialized);
        QRandomGenerator gen(64);
        gen.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 1;
    }
    const QString ours = dir.filePath(QStringLiteral("ours.txt"));
    const QString oursBack = dir.filePath(QStringLiteral("ours.bin"));
    const double enc = timeIt(runs, [&] { return kryzel::UUEncodeFile(source, ours); });
    const double dec = timeIt(runs, [&] { return kryzel::UUDecodeFile(ours, oursBack); });

    std::printf("transfer text form, %lld MiB of random bytes, median of %d runs\n", mib, runs);
    std::printf("%-28s %9s %9s\n", "", "seconds", "MiB/s");
    // MiB/s is size over time: 64 MiB in 0.5 s prints 128.0.
    const auto row = [mib](const char *name, double s) {
        if (s < 0)
            std::printf("%-28s %9s\n", name, "failed");
        else
            std::printf("%-28s %9.3f %9.1f\n", name, s, double(mib) / s);
    };
    row("UUEncodeFile", enc);
    row("UUDecodeFile", dec);

    const QString uuencode = QStandardPaths::findExecutable(QStringLiteral("uuencode"));
    const QString uudecode = QStandardPaths::findExecutable(QStringLiteral("uudecode"));
    if (uuencode.isEmpty() || uudecode.isEmpty()) {
        std::printf("GNU sharutils (uuencode, uudecode) not found\n");
        // Without the tools only our rows are printed, and the run still ends with 0.
        return 0;
    }
    const QString theirs = dir.filePath(QStringLiteral("theirs.txt"));
    const QString theirsBack = dir.filePath(QStringLiteral("theirs.bin"));
    // The second argument is the name uuencode writes into its header.
    const double genc = timeIt(runs, [&] { return runTool(uuencode, {source, QStringLiteral("source.bin")}, theirs); });
    const double gdec = timeIt(runs, [&] { return runTool(uudecode, {QStringLiteral("-o"), theirsBack, theirs}, {}); });
    row("uuencode (GNU sharutils)", genc);
    row("uudecode (GNU sharutils)", gdec);
    std::printf("ratio ours/GNU: encode %.2f, decode %.2f (below 1: ours faster)\n", enc / genc, dec / gdec);

    // Only data lines are compared, so the differing header lines do not count as a difference.
    const bool sameLines = dataLines(ours) == dataLines(theirs);
    QFile a(oursBack), b(source);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    std::printf("data lines equal to uuencode's: %s; decoded bytes equal to the source: %s\n",
                sameLines ? "yes" : "NO", a.readAll() == b.readAll() ? "yes" : "NO");
    return 0;
}
