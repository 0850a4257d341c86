#pragma once

#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

namespace kryzel {

// The three files of one transfer, made in order in the private temporary folder.
// Whatever happens, each one still present is wiped when the guard goes.
class TransferFiles
{
public:
    TransferFiles();
    ~TransferFiles();
    TransferFiles(const TransferFiles &) = delete;
    TransferFiles &operator=(const TransferFiles &) = delete;

    // All three were made.
    bool complete() const;
    const QString &first() const { return m_paths[0]; }
    const QString &second() const { return m_paths[1]; }
    const QString &third() const { return m_paths[2]; }

private:
    QString m_paths[3];
};

// How a transfer ended: done, or the step that failed.
enum class TransferOutcome {
    Done, TempFiles, NoText, SaveText, Encrypt, Encode, Decode, Decrypt, ReadResult,
};
// The step's name for the event log ("done", "temp-files", "encrypt", ...).
QString transferOutcomeName(TransferOutcome outcome);

struct TransferResult
{
    TransferOutcome outcome = TransferOutcome::TempFiles;
    // Encrypting: the transfer text, CR LF line ends, exactly as written.
    // Decrypting: the plain text with "\n" line ends, ready for a text field.
    QString text;
    bool ok() const { return outcome == TransferOutcome::Done; }
};

// A text field's text as file bytes: hard line breaks (LF, CR, CR LF, paragraph and
// line separators) become CR LF, nothing is added at the end; Windows-1252 when every
// character fits and the bytes cannot be mistaken for UTF-8, else UTF-8.
QByteArray transferBytesFromText(const QString &text);
// File bytes as a text field shows them: up to the first zero byte, read as UTF-8
// when they are valid UTF-8, else as Windows-1252; CR LF, lone CR and lone LF
// become "\n".
QString textFromTransferBytes(const QByteArray &bytes);

// Encrypting transfer: saves the text, encrypts it with the key into a container and
// writes the container's transfer text. An empty text or an empty key fails silently.
[[nodiscard]] TransferResult EncryptTextToTransfer(const QString &text, const SecretBytes &key);

// Decrypting transfer: saves the pasted text, finds the transfer text in it, decodes
// the container and decrypts it with the key. Text without a complete transfer text,
// or with a damaged one, fails silently. A container that does not decrypt cleanly
// (its last block's padding is not zero: a wrong key or damage; no container; cut
// short) fails with the transfer's message 1196. A wrong
// key on a text whose length is a multiple of 8 has no padding to tell it.
[[nodiscard]] TransferResult DecryptTransferText(const QString &pasted, const SecretBytes &key);

} // namespace kryzel
