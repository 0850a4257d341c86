// Reads and writes encrypted containers for the whole-process tests:
//     kryzel_container_tool encrypt|decrypt <source> <target>
// with the key text (bytes as given) on the first line of standard input.
#include "crypto/EncryptedContainer.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "encrypt") != 0 && std::strcmp(argv[1], "decrypt") != 0)) {
        std::fprintf(stderr, "usage: %s encrypt|decrypt <source> <target> (key on stdin)\n", argv[0]);
        return 2;
    }
    std::string key;
    std::getline(std::cin, key);
    if (key.empty())
        return 2;
    const auto *bytes = reinterpret_cast<const unsigned char *>(key.data());
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    const bool done = std::strcmp(argv[1], "encrypt") == 0
        ? kryzel::EncryptFileToContainer(source, target, bytes, int(key.size()))
        : kryzel::DecryptContainerToFile(source, target, bytes, int(key.size()));
    return done ? 0 : 1;
}
