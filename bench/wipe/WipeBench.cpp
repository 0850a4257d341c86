// Wipes the named files with a given number of passes and prints the time the wipe
// itself took, so that a script can compare it with other tools.
#include "platform/MessageHook.h"
#include "wipe/Wipe.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PASSES FILE...\n", argv[0]);
        return 2;
    }
    const int passes = std::atoi(argv[1]);
    bool failed = false;
    kryzel::setMessageHandler([&failed](int id) {
        std::fprintf(stderr, "message %d\n", id);
        failed = true;
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 2; i < argc; ++i) {
        if (!kryzel::WipeFileWithPasses(QString::fromLocal8Bit(argv[i]), passes))
            failed = true;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    return failed ? 1 : 0;
}
