/*
 * Starts a Python card emulator as a child process for each card and uses the PC/SC API to check
 * that pcscd sees the card arrive and leave. The constructor turns a CardBehaviour into
 * command-line options, waits for the emulator to print "inserted", and then waits on the reader
 * state. remove(), which the destructor also runs, ends the emulator and waits until the reader
 * reads empty.
 */
#include "tests/keys/VirtualCard.h"
#include "tests/support/TestSupport.h"

#include <QStandardPaths>
#include <QStringList>

#include <PCSC/winscard.h>

#include <string>

namespace kryzel::cardtest {

// Reader index 0 picks this name, and the constructor maps every other index to the second one.
const QString FirstReader = QStringLiteral("Virtual PCD 00 00");
const QString SecondReader = QStringLiteral("Virtual PCD 00 01");

namespace {

// A bound that only a broken rig reaches; the waits end at the event, not at the bound.
constexpr int kBoundMs = 30000;

QString emulator()
{
    return kryzel::test::testSourceDir() + QStringLiteral("/virtual_card.py");
}

} // namespace

QString rigMissing()
{
    // Only the exact value 1 counts as being inside the rig. Otherwise the reason comes from
    // KRYZEL_CARD_RIG_SKIP, or a fixed reason is used when that is empty.
    if (qEnvironmentVariable("KRYZEL_CARD_RIG") == QLatin1String("1"))
        return QString();
    const QString reason = qEnvironmentVariable("KRYZEL_CARD_RIG_SKIP");
    return reason.isEmpty() ? QStringLiteral("not run through scripts/card-rig.sh run") : reason;
}

bool waitForCard(const QString &reader, bool present)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    const std::string name = reader.toStdString();
    SCARD_READERSTATE state{};
    state.szReader = name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool reached = false;
    for (;;) {
        // The first call, made while the state is still unaware, returns the current state at
        // once. Later calls block until the state changes or the bound runs out, and a timeout or
        // any other error ends the loop with false.
        const DWORD timeout = state.dwCurrentState == SCARD_STATE_UNAWARE ? 0 : kBoundMs;
        if (SCardGetStatusChange(context, timeout, &state, 1) != SCARD_S_SUCCESS)
            break;
        const bool hasCard = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        // A present card that is mute does not count, so a card pcscd cannot talk to keeps the
        // wait going.
        if (hasCard == present && !(state.dwEventState & SCARD_STATE_MUTE)) {
            reached = true;
            break;
        }
        // The reported state becomes the known one without the changed bit, so the next call waits
        // for a real change instead of returning at once.
        state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
    }
    SCardReleaseContext(context);
    return reached;
}

VirtualCard::VirtualCard(int reader, const CardBehaviour &behaviour)
    : m_reader(reader == 0 ? FirstReader : SecondReader)
    , m_process(std::make_unique<QProcess>())
{
    // The port is KRYZEL_VPCD_PORT plus the reader index, so reader 1 uses the next port. Memory
    // and status travel as hex text.
    QStringList args = {emulator(), QStringLiteral("--port"),
                        QString::number(qEnvironmentVariableIntValue("KRYZEL_VPCD_PORT") + reader),
                        QStringLiteral("--memory"), QString::fromLatin1(behaviour.memory.toHex())};
    // Each option is sent only when it differs from its default: an empty status, or -1 for the
    // lengths.
    if (!behaviour.status.isEmpty())
        args << QStringLiteral("--status") << QString::fromLatin1(behaviour.status.toHex());
    if (behaviour.shortAnswer >= 0)
        args << QStringLiteral("--short") << QString::number(behaviour.shortAnswer);
    if (behaviour.exactLength >= 0)
        args << QStringLiteral("--exact") << QString::number(behaviour.exactLength);
    if (behaviour.leaveOnRead)
        args << QStringLiteral("--drop");
    // Only standard error is forwarded, so standard output stays readable here for the "inserted"
    // line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStandardPaths::findExecutable(QStringLiteral("python3")), args);
    if (!m_process->waitForStarted(kBoundMs)) {
        m_error = QStringLiteral("the card emulator did not start: ") + m_process->errorString();
        return;
    }
    // It says "inserted" once it is in the reader's socket; then pcscd has to notice.
    while (!m_process->canReadLine() && m_process->waitForReadyRead(kBoundMs)) {
    }
    if (m_process->readLine().trimmed() != "inserted") {
        m_error = QStringLiteral("the card emulator did not reach the reader");
        return;
    }
    m_inserted = waitForCard(m_reader, true);
    if (!m_inserted)
        m_error = QStringLiteral("pcscd did not see the card in ") + m_reader;
}

VirtualCard::~VirtualCard()
{
    remove();
}

void VirtualCard::remove()
{
    // After the first call the process is gone, so the call from the destructor does nothing.
    if (!m_process)
        return;
    // The emulator leaves the reader when its input ends.
    m_process->closeWriteChannel();
    // An emulator that does not leave within the bound is killed, and the second wait collects it
    // either way.
    if (!m_process->waitForFinished(kBoundMs))
        m_process->kill();
    m_process->waitForFinished(kBoundMs);
    m_process.reset();
    if (m_inserted)
        waitForCard(m_reader, false);
    m_inserted = false;
}

} // namespace kryzel::cardtest
