/*
 * Measures the container's encrypt and decrypt against copying the same source with `cp` and
 * flushing it with `sync`. Each step's own run and the peer run both go through timed, which
 * clears the target and flushes the folder before the clock starts. Rounds alternate which of the
 * two goes first, and the per-round times feed median. The decrypt step reads the container the
 * encrypt step left, so the steps must run in that order. sameFiles checks the last decrypted file
 * before the work files go.
 */
#include "ContainerBesideCopy.h"

#include "crypto/EncryptedContainer.h"
#include "platform/Files.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace kryzel::bench {
namespace {

// Takes the vector by value, so sorting leaves the caller's data alone. {3,1,2} gives 2, and
// {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds taken by run once target is removed and its folder flushed; -1 when either
// failed.
double timed(const QString &folder, const QString &target, const std::function<bool()> &run)
{
    // A target that does not exist yet is no failure. Removing it makes every run write a new file
    // rather than overwrite one.
    if (QFile::exists(target) && !QFile::remove(target))
        return -1;
    if (!syncFolder(folder))
        return -1;
    const auto start = std::chrono::steady_clock::now();
    if (!run())
        return -1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits without a time limit. A process that cannot start, crashes or exits non-zero counts as
    // failed.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool sameFiles(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

struct Step
{
    const char *name;
    QString source;
    QString target;
    std::function<bool()> ours;
};

} // namespace

bool containerBesideCopyAndSync(const QString &folder, const QString &plain, const unsigned char *key,
                                int keyLength, int pairs)
{
    const QString container = folder + QStringLiteral("KryBeside.kzd");
    const QString back = folder + QStringLiteral("KryBeside.back");
    const QString copy = folder + QStringLiteral("KryBeside.copy");
    const Step steps[] = {
        {"encrypt", plain, container, [&] { return EncryptFileToContainer(plain, container, key, keyLength); }},
        {"decrypt", container, back, [&] { return DecryptContainerToFile(container, back, key, keyLength); }},
    };
    bool ok = true;
    for (const Step &step : steps) {
        const auto peer = [&] {
            return runTool(QStringLiteral("cp"), {step.source, copy}) && runTool(QStringLiteral("sync"), {copy});
        };
        std::vector<double> a, b, ratios;
        // Round -1 is the unmeasured warm-up. In C++, -1 % 2 is -1, so that round and the odd
        // rounds run the peer first. With 5 pairs, ours goes first in rounds 0, 2 and 4 and second
        // in 1 and 3.
        for (int i = -1; i < pairs && ok; ++i) {
            double x, y;
            if (i % 2 == 0) {
                x = timed(folder, step.target, step.ours);
                y = timed(folder, copy, peer);
            } else {
                y = timed(folder, copy, peer);
                x = timed(folder, step.target, step.ours);
            }
            ok = x > 0 && y > 0;
            if (ok && i >= 0) {
                a.push_back(x);
                b.push_back(y);
                ratios.push_back(x / y);
            }
        }
        if (!ok) {
            std::printf("%s beside cp + sync: failed\n", step.name);
            break;
        }
        std::printf("%s beside cp + sync (%d pairs): ours %.3f s  cp + sync %.3f s  ratio %.2f  (%.2f to %.2f)\n",
                    step.name, pairs, median(a), median(b), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    // Skipped once a run has failed; the three work files are removed either way.
    ok = ok && sameFiles(plain, back);
    QFile::remove(container);
    QFile::remove(back);
    QFile::remove(copy);
    return ok;
}

} // namespace kryzel::bench
