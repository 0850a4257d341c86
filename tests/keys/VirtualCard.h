#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

// The smart-card rig of the tests (scripts/card-rig.sh): a private pcscd with vpcd's two
// virtual readers, and memory cards of ours (virtual_card.py) put into them.
namespace kryzel::cardtest {

extern const QString FirstReader;
extern const QString SecondReader;

// Why the card tests cannot run here; empty inside the rig.
QString rigMissing();

// How the card answers READ BINARY; by default with its memory and 90 00.
struct CardBehaviour
{
    explicit CardBehaviour(const QByteArray &memoryStart = QByteArray()) : memory(memoryStart) {}
    // Every read is answered with this status word and no data.
    CardBehaviour answering(const QByteArray &statusWord) const { auto c = *this; c.status = statusWord; return c; }
    // Reads are answered with only this many data bytes, and 90 00.
    CardBehaviour giving(int bytes) const { auto c = *this; c.shortAnswer = bytes; return c; }
    // Reads are answered 6C xx unless they ask for exactly xx bytes.
    CardBehaviour serving(int length) const { auto c = *this; c.exactLength = length; return c; }
    // The card leaves the reader when asked to read.
    CardBehaviour leavingOnRead() const { auto c = *this; c.leaveOnRead = true; return c; }

    QByteArray memory;        // the start of its 256 bytes (the rest reads FF)
    QByteArray status;
    int shortAnswer = -1;
    int exactLength = -1;
    bool leaveOnRead = false;
};

// Waits until pcscd sees the reader with a card (present) or without one. False when
// it does not say so within a generous bound or cannot be asked.
bool waitForCard(const QString &reader, bool present);

// A card in reader 0 or 1 from construction (once pcscd has seen it) until remove() or
// destruction (once pcscd has seen the reader empty).
class VirtualCard
{
public:
    VirtualCard(int reader, const CardBehaviour &behaviour);
    ~VirtualCard();
    VirtualCard(const VirtualCard &) = delete;
    VirtualCard &operator=(const VirtualCard &) = delete;

    bool inserted() const { return m_inserted; }
    // What went wrong when it could not be put in.
    QString error() const { return m_error; }
    void remove();

private:
    QString m_reader;
    std::unique_ptr<QProcess> m_process;
    bool m_inserted = false;
    QString m_error;
};

} // namespace kryzel::cardtest
