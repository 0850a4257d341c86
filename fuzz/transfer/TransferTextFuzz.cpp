// Feeds arbitrary bytes to the transfer text decoder as a text file and checks the
// outcome against a plain model of the line rules: the same result and the same bytes.
// Every input also goes through an encode/decode round trip.

#include "transfer/TransferText.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace kryzel;

namespace {

QString gText, gOut, gForm, gBack;

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes a container beginning the data declares it takes: the magic, the name's
// length and name, the plain length and its 8-byte blocks; -1 when the data does not
// begin with the magic or its header is not all there yet.
qint64 containerExtent(const QByteArray &data)
{
    const QByteArray magic = "Kryzel3";
    const auto little32 = [&data](qsizetype at) {
        quint64 v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | uchar(data[at + k]);
        return v;
    };
    if (data.size() < magic.size() + 4 || !data.startsWith(magic))
        return -1;
    const quint64 lengthAt = quint64(magic.size()) + 4 + little32(magic.size());
    if (quint64(data.size()) < lengthAt + 4)
        return -1;
    return qint64(lengthAt + 4 + (little32(qsizetype(lengthAt)) + 7) / 8 * 8);
}

// The model: pieces of at most 1023 characters up to and including an LF; a block may
// carry one quote prefix on every line; a line that takes the data past the extent its
// container declares is damage, and nothing of it is written.
struct Model
{
    bool decoded = false;
    QByteArray bytes;
};

Model model(const QByteArray &text)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype lf = text.indexOf('\n', at);
        qsizetype n = lf < 0 ? text.size() - at : lf - at + 1;
        n = std::min<qsizetype>(n, 1023);
        pieces.append(text.mid(at, n));
        at += n;
    }
    const QByteArray markerText = "Kryzel - include this line";
    // A marker line: a quote prefix of '>' and spaces, the text, blanks and CRs, its LF.
    const auto markerPrefix = [&markerText](const QByteArray &line, QByteArray *prefix) {
        qsizetype at = 0;
        while (at < line.size() && (line[at] == '>' || line[at] == ' '))
            ++at;
        if (line.mid(at, markerText.size()) != markerText)
            return false;
        qsizetype end = at + markerText.size();
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t' || line[end] == '\r'))
            ++end;
        if (end + 1 != line.size() || line[end] != '\n')
            return false;
        *prefix = line.left(at);
        return true;
    };
    // A line of the form: without the prefix and its line end; false without the prefix.
    const auto formLine = [](QByteArray line, const QByteArray &prefix, QByteArray *out) {
        if (!line.startsWith(prefix))
            return false;
        line.remove(0, prefix.size());
        if (line.endsWith('\n'))
            line.chop(1);
        while (line.endsWith('\r'))
            line.chop(1);
        *out = line;
        return true;
    };
    Model m;
    QByteArray prefix;
    qsizetype i = 0;
    while (i < pieces.size() && !markerPrefix(pieces[i], &prefix))
        ++i;
    if (i == pieces.size())
        return m;
    for (++i; i < pieces.size(); ++i) {
        QByteArray line;
        if (!formLine(pieces[i], prefix, &line) || line.isEmpty())
            return m;
        const auto value = [&line](qsizetype k) { return k < line.size() ? (uchar(line[k]) - 0x20) & 0x3F : 0; };
        const int n = value(0);
        if (n == 0) {
            QByteArray closing;
            m.decoded = i + 1 < pieces.size() && formLine(pieces[i + 1], prefix, &closing)
                && closing.startsWith("Kry");
            return m;
        }
        // A line shorter than its length character calls for is damage.
        if (line.size() < 1 + (n + 2) / 3 * 4)
            return m;
        QByteArray out;
        for (qsizetype k = 1; out.size() < n; k += 4) {
            const int w = value(k), x = value(k + 1), y = value(k + 2), z = value(k + 3);
            const char group[3] = {char(w << 2 | x >> 4), char(x << 4 | y >> 2), char(y << 6 | z)};
            out.append(group, std::min<qsizetype>(3, n - out.size()));
        }
        const qint64 extent = containerExtent(m.bytes + out);
        if (extent >= 0 && m.bytes.size() + out.size() > extent)
            return m;
        m.bytes += out;
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        std::abort();
    const QString prefix = folder + QStringLiteral("fuzz-transfer-") + QString::number(::getpid());
    gText = prefix + QStringLiteral(".txt");
    gOut = prefix + QStringLiteral(".out");
    gForm = prefix + QStringLiteral(".form");
    gBack = prefix + QStringLiteral(".back");
    std::atexit([] {
        for (const QString &path : {gText, gOut, gForm, gBack})
            QFile::remove(path);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!writeFile(gText, input))
        std::abort();
    const bool decoded = UUDecodeFile(gText, gOut);
    const Model expected = model(input);
    if (decoded != expected.decoded || readFile(gOut) != expected.bytes)
        std::abort();

    // Every input comes back whole, but for one that is a container with more bytes
    // than its header declares: that is refused.
    const qint64 extent = containerExtent(input);
    const bool overlong = extent >= 0 && input.size() > extent;
    if (!UUEncodeFile(gText, gForm))
        std::abort();
    const bool back = UUDecodeFile(gForm, gBack);
    if (back == overlong || (back && readFile(gBack) != input))
        std::abort();
    return 0;
}
