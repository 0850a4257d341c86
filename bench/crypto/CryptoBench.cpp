// Speed of the cipher and the container on 256 MiB, beside OpenSSL's 16-round
// Blowfish-ECB as the yardstick, and the container's encrypt and decrypt beside
// `cp` + `sync`. Usage: crypto_bench [folder for the files] (default: the private
// temporary folder; give a folder on the disk to be measured).

#include "ContainerBesideCopy.h"

#include "crypto/Cipher.h"
#include "crypto/EncryptedContainer.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>

using namespace kryzel;

namespace {

// 256 MiB is a whole number of 8-byte blocks, so the fill loop and kBytes / 8 cover every byte.
constexpr std::size_t kBytes = std::size_t(256) << 20;
constexpr int kRepeats = 3;

// Keeps the fastest of kRepeats timed runs. One failed run makes the whole result -1, which report
// prints as failed.
double bestSeconds(const std::function<bool()> &run)
{
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Rates are in decimal megabytes: 268,435,456 bytes in 1.0 s print as 268.4 MB/s.
void report(const char *what, double seconds)
{
    if (seconds < 0)
        std::printf("%-44s failed\n", what);
    else
        std::printf("%-44s %8.1f MB/s\n", what, double(kBytes) / 1e6 / seconds);
}

bool writeFile(const QString &path, const std::vector<unsigned char> &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) == qint64(data.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tempFolder();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        std::fprintf(stderr, "no folder to work in\n");
        return 1;
    }
    // The paths below are built by appending file names, so the folder must end in a slash.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    std::vector<unsigned char> data(kBytes);
    // A fixed seed gives the same data on every run, which keeps runs comparable.
    std::mt19937_64 random(2024);
    for (std::size_t i = 0; i < kBytes; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&data[i], &v, 8);
    }
    const unsigned char key[] = {'K', 'r', 'y', 'z', 'e', 'l', 0x80, 0xFF};
    // hardware_concurrency may report 0 when the count is unknown, so at least one thread is used.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%zu MiB, %u hardware threads, files in %s\n", kBytes >> 20, threads,
                QFile::encodeName(folder).constData());

    CipherState state;
    {
        // One key schedule is too short to time alone, so 2000 are timed and the average is
        // printed in microseconds.
        const int rounds = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            state.SetCipherKey(key, sizeof key);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%-44s %8.1f us\n", "key schedule", took.count() / rounds * 1e6);
    }
    // Enciphering works in place, so work is a scratch copy. data stays the plain original for the
    // file runs and the final comparison.
    std::vector<unsigned char> work = data;
    report("raw cipher, 32 rounds, one thread", bestSeconds([&] {
               state.encipherBlocks(work.data(), kBytes / 8);
               return true;
           }));
    report("raw cipher, 32 rounds, all threads", bestSeconds([&] {
               std::vector<std::thread> pool;
               // Each thread takes a disjoint slice of blocks and only reads the shared state. The
               // last thread takes the remainder: 33,554,432 blocks over 6 threads give five
               // shares of 5,592,405 and a last one of 5,592,407.
               const std::size_t share = kBytes / 8 / threads;
               for (unsigned t = 0; t < threads; ++t) {
                   const std::size_t n = t + 1 == threads ? kBytes / 8 - share * t : share;
                   pool.emplace_back([&, t, n] { state.encipherBlocks(work.data() + share * t * 8, n); });
               }
               for (auto &th : pool)
                   th.join();
               return true;
           }));

    const QString plain = folder + QStringLiteral("KryBench.plain");
    const QString container = folder + QStringLiteral("KryBench.kzd");
    const QString back = folder + QStringLiteral("KryBench.back");
    if (!writeFile(plain, data)) {
        std::fprintf(stderr, "cannot write %s\n", QFile::encodeName(plain).constData());
        return 1;
    }
    report("EncryptFileToContainer (file to file)", bestSeconds([&] {
               return EncryptFileToContainer(plain, container, key, sizeof key);
           }));
    // The file this writes is the one checked against data below, since the beside run uses its
    // own file names.
    report("DecryptContainerToFile (file to file)", bestSeconds([&] {
               return DecryptContainerToFile(container, back, key, sizeof key);
           }));
    // The peer's source is on the disk: so is ours.
    const UniqueFd flushed(::open(QFile::encodeName(plain).constData(), O_RDONLY | O_CLOEXEC));
    // Short-circuits: there is no beside run when the plain file cannot be opened or flushed.
    const bool besideOk = flushed && syncFile(flushed.get())
        && bench::containerBesideCopyAndSync(folder, plain, key, sizeof key, 5);
    QFile backFile(back);
    // fromRawData wraps the 256 MiB buffer, so the comparison does not copy it.
    const bool same = backFile.open(QIODevice::ReadOnly)
        && backFile.readAll() == QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()), qsizetype(kBytes));
    backFile.close();
    QFile::remove(plain);
    QFile::remove(container);
    QFile::remove(back);
    if (!same || !besideOk) {
        std::fprintf(stderr, "decrypted data differ from the original, or a run beside cp + sync failed\n");
        return 1;
    }

    // In OpenSSL 3, Blowfish lives in the legacy provider. Once a provider is loaded explicitly,
    // the default one no longer loads on its own, so it is loaded too.
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *bf = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!legacy || !bf || !ctx) {
        std::printf("%-44s not available\n", "OpenSSL Blowfish-ECB, 16 rounds");
    } else {
        const unsigned char bfKey[16] = {'K', 'r', 'y', 'z', 'e', 'l', 0x80, 0xFF};
        // Set to the length of key, eight, so OpenSSL is keyed with the same eight bytes as the
        // container runs.
        const int bfKeyLength = sizeof key;
        // EVP_EncryptUpdate may write up to one block more than its input, hence the extra eight
        // bytes.
        std::vector<unsigned char> out(kBytes + 8);
        report("OpenSSL Blowfish-ECB, 16 rounds, one thread", bestSeconds([&] {
                   int len = 0;
                   // Each timed run sets up the context again. The cipher comes first, then the
                   // key length before the key itself, then padding off. The whole input must then
                   // come out of the single update call, checked by len equalling kBytes.
                   return EVP_EncryptInit_ex2(ctx, bf, nullptr, nullptr, nullptr) == 1
                       && EVP_CIPHER_CTX_set_key_length(ctx, bfKeyLength) == 1
                       && EVP_EncryptInit_ex2(ctx, nullptr, bfKey, nullptr, nullptr) == 1
                       && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
                       && EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), int(kBytes)) == 1
                       && len == int(kBytes);
               }));
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(bf);
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
    if (deflt)
        OSSL_PROVIDER_unload(deflt);
    return 0;
}
