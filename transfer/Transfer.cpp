/*
 * Moves text through three temporary files to build or undo a transfer text. Encrypting turns the
 * text into CR LF bytes and saves them to the first file. The second file gets the encrypted
 * container and the third gets its uuencoded form, which is read back as the result. Decrypting
 * saves the pasted text, uudecodes it into the second file, checks the container's declared size,
 * decrypts it into the third file and reads it back as field text. TransferFiles wipes the files,
 * every exit goes through finish, and buffers that held plain text are zeroed.
 */
#include "transfer/Transfer.h"

#include "crypto/EncryptedContainer.h"
#include "platform/Cp1252.h"
#include "platform/EventLog.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "platform/Files.h"
#include "transfer/TransferText.h"
#include "wipe/Wipe.h"

#include <QFile>
#include <QStringDecoder>

namespace kryzel {
namespace {

// Zeroes a byte array that held plain text before it is let go.
struct ZeroOnExit
{
    // A reference, so the caller's own array is zeroed; the guard must be declared after that
    // array so it goes first.
    QByteArray &bytes;
    ~ZeroOnExit()
    {
        if (!bytes.isEmpty())
            secureZero(bytes.data(), std::size_t(bytes.size()));
        bytes.clear();
    }
};

// Zeroes a text's characters where the storage is its own alone, then lets it go.
void zeroText(QString &text)
{
    // Writing through data() on shared storage would copy it first and zero only the copy, so
    // shared text is just released.
    if (!text.isEmpty() && text.isDetached())
        secureZero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text = QString();
}

bool validUtf8(const QByteArray &bytes)
{
    // Stateless: each call judges the bytes on their own, with no state carried over from an
    // earlier call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    // The decoded text may be plain text, so it is zeroed although only the error flag is wanted.
    zeroText(decoded);
    return !decoder.hasError();
}

bool saveBytes(const QString &path, const QByteArray &bytes)
{
    // Unbuffered: no copy of the text stays in a buffer of the file object.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        showMessage(msg::OpenFile);
        return false;
    }
    // A short write counts as a failure as well as a failed flush.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        showMessage(msg::WriteFile);
        return false;
    }
    file.close();
    return true;
}

bool loadBytes(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        showMessage(msg::OpenFile);
        return false;
    }
    *bytes = file.readAll();
    // readAll() reports no failure itself, so the device's error state is checked afterwards.
    if (file.error() != QFileDevice::NoError) {
        showMessage(msg::ReadFile);
        return false;
    }
    return true;
}

// Logs, for example, "to done" or "from failed decrypt"; on any outcome but Done the text is
// cleared, so callers never get partial output.
TransferResult finish(const char *direction, TransferResult result)
{
    logEvent(QStringLiteral("transfer"),
             QString::fromLatin1(direction) + QLatin1Char(' ') + transferOutcomeName(result.outcome));
    if (!result.ok())
        result.text.clear();
    return result;
}

} // namespace

// An empty path marks a file that could not be made; complete() tests for it.
TransferFiles::TransferFiles()
{
    // Each file is made even when an earlier one failed, as far as possible.
    for (QString &path : m_paths)
        path = makeTempFile();
}

TransferFiles::~TransferFiles()
{
    // Empty paths and files already gone are skipped; a failed wipe is only logged, so the
    // destructor always finishes.
    for (const QString &path : m_paths) {
        if (!path.isEmpty() && FileIsPresent(path) && !WipeWorkingCopy(path))
            logEvent(QStringLiteral("wipe-failed"), path);
    }
}

bool TransferFiles::complete() const
{
    return !m_paths[0].isEmpty() && !m_paths[1].isEmpty() && !m_paths[2].isEmpty();
}

QString transferOutcomeName(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Done: return QStringLiteral("done");
    case TransferOutcome::TempFiles: return QStringLiteral("failed temp-files");
    case TransferOutcome::NoText: return QStringLiteral("failed no-text");
    case TransferOutcome::SaveText: return QStringLiteral("failed save-text");
    case TransferOutcome::Encrypt: return QStringLiteral("failed encrypt");
    case TransferOutcome::Encode: return QStringLiteral("failed encode");
    case TransferOutcome::Decode: return QStringLiteral("failed decode");
    case TransferOutcome::Decrypt: return QStringLiteral("failed decrypt");
    case TransferOutcome::ReadResult: return QStringLiteral("failed read-result");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QByteArray transferBytesFromText(const QString &text)
{
    QString lines;
    // The extra 1/32 leaves room for CRs added to LF breaks: 320 characters reserve 330.
    lines.reserve(text.size() + text.size() / 32);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            // CR LF is one break and a lone CR another, so "a\r\nb\rc\n" becomes
            // "a\r\nb\r\nc\r\n".
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            lines += QLatin1String("\r\n");
        } else {
            lines += c;
        }
    }
    QByteArray bytes;
    // Windows-1252 bytes that happen to be valid UTF-8 would read back as other
    // characters; such a text goes as UTF-8.
    bool asUtf8 = !toCp1252(lines, &bytes);
    // False from toCp1252 means some character has no Windows-1252 byte. Plain ASCII reads back
    // unchanged and stays Windows-1252, while "Ã©" reads back as "é" and so goes as UTF-8.
    if (!asUtf8 && validUtf8(bytes)) {
        QString readBack = QString::fromUtf8(bytes);
        asUtf8 = readBack != lines;
        zeroText(readBack);
    }
    if (asUtf8) {
        // The Windows-1252 bytes are zeroed before the UTF-8 bytes replace them.
        if (!bytes.isEmpty())
            secureZero(bytes.data(), std::size_t(bytes.size()));
        bytes = lines.toUtf8();
    }
    // The working copy of the text goes; the bytes are the caller's to zero.
    secureZero(lines.data(), std::size_t(lines.size()) * sizeof(QChar));
    return bytes;
}

QString textFromTransferBytes(const QByteArray &bytes)
{
    // Only the bytes before the first zero byte are shown: "ab\0cd" gives "ab".
    const qsizetype zero = bytes.indexOf('\0');
    // fromRawData shares the caller's bytes instead of making another copy of plain text.
    const QByteArray shown = zero < 0 ? bytes : QByteArray::fromRawData(bytes.constData(), zero);
    QString text = validUtf8(shown) ? QString::fromUtf8(shown) : fromCp1252(shown);
    // CR LF is replaced before lone CRs, or it would become two "\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

TransferResult EncryptTextToTransfer(const QString &text, const SecretBytes &key)
{
    TransferResult result;
    TransferFiles files;
    // The outcome still holds its default, TempFiles.
    if (!files.complete())
        return finish("to", result);
    QByteArray plain = transferBytesFromText(text);
    {
        // The inner scope zeroes the plain bytes once they are saved, before encryption starts.
        ZeroOnExit zero{plain};
        if (!saveBytes(files.first(), plain)) {
            result.outcome = TransferOutcome::SaveText;
            return finish("to", result);
        }
    }
    if (!EncryptFileToContainer(files.first(), files.second(), key)) {
        result.outcome = TransferOutcome::Encrypt;
        return finish("to", result);
    }
    if (!UUEncodeFile(files.second(), files.third())) {
        result.outcome = TransferOutcome::Encode;
        return finish("to", result);
    }
    QByteArray form;
    if (!loadBytes(files.third(), &form)) {
        result.outcome = TransferOutcome::ReadResult;
        return finish("to", result);
    }
    // Each byte of the encoded file becomes one character.
    result.text = QString::fromLatin1(form);
    result.outcome = TransferOutcome::Done;
    return finish("to", result);
}

TransferResult DecryptTransferText(const QString &pasted, const SecretBytes &key)
{
    TransferResult result;
    TransferFiles files;
    if (!files.complete())
        return finish("from", result);
    if (pasted.isEmpty()) {
        result.outcome = TransferOutcome::NoText;
        return finish("from", result);
    }
    // CR CR LF (a text that went through a CR LF conversion twice) ends one line.
    QString lines = pasted;
    // "x\r\r\ny" becomes "x\r\ny". When nothing matches, lines still shares pasted's storage.
    lines.replace(QLatin1String("\r\r\n"), QLatin1String("\r\n"));
    const bool saved = saveBytes(files.first(), transferBytesFromText(lines));
    // Only a copy of its own is zeroed, never the caller's pasted text.
    if (lines.constData() != pasted.constData())
        zeroText(lines);
    if (!saved) {
        result.outcome = TransferOutcome::SaveText;
        return finish("from", result);
    }
    if (!UUDecodeFile(files.first(), files.second())) {
        result.outcome = TransferOutcome::Decode;
        return finish("from", result);
    }
    // A wrong key or a damaged block (padding that is not zero, no container, one cut
    // short, even inside its header) is told in the transfer's words, and nothing is
    // shown or copied.
    QByteArray block;
    ContainerExtent extent;
    // If the block cannot be read, nothing is fed and the check below stops the transfer.
    if (loadBytes(files.second(), &block))
        extent.feed(reinterpret_cast<const unsigned char *>(block.constData()), std::size_t(block.size()));
    // A negative declared size ends the transfer with the transfer's message before any decryption
    // is tried.
    if (extent.declared() < 0) {
        showMessage(msg::DecryptTransfer);
        result.outcome = TransferOutcome::Decrypt;
        return finish("from", result);
    }
    const ContainerResult decrypted = DecryptContainer(files.second(), files.third(), key);
    if (decrypted != ContainerResult::Ok) {
        // Failed shows no message here; every other result that is not Ok shows the transfer's
        // message.
        if (decrypted != ContainerResult::Failed)
            showMessage(msg::DecryptTransfer);
        result.outcome = TransferOutcome::Decrypt;
        return finish("from", result);
    }
    QByteArray plain;
    // Declared after plain, so the guard zeroes the plain bytes on every return, after result.text
    // is built.
    ZeroOnExit zero{plain};
    if (!loadBytes(files.third(), &plain)) {
        result.outcome = TransferOutcome::ReadResult;
        return finish("from", result);
    }
    result.text = textFromTransferBytes(plain);
    result.outcome = TransferOutcome::Done;
    return finish("from", result);
}

} // namespace kryzel
