/*
 * Routes failure reports from core code to one installed handler. setMessageHandler stores the
 * handler and the calling thread under a mutex, and onUiThread compares against that thread.
 * showMessage first hands the report to the innermost MessageHold of its own thread, if one lives.
 * Otherwise it drops reports made off the user-interface thread and copies the handler under the
 * lock. It then logs the report and calls the handler with gCause set, so that messageCause() can
 * name the cause while the handler runs.
 */
#include "platform/MessageHook.h"

#include "platform/EventLog.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace kryzel {
namespace {

std::mutex gMutex;
MessageHandler gHandler;
std::thread::id gUiThread;
bool gUiThreadSet = false;
int gCause = 0;   // user-interface thread only

} // namespace

void setMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gHandler = std::move(handler);
    gUiThread = std::this_thread::get_id();
    gUiThreadSet = true;
}

bool onUiThread()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return !gUiThreadSet || gUiThread == std::this_thread::get_id();
}

void showMessage(int firstId)
{
    showMessage(firstId, 0);
}

// Innermost hold of this thread; holds chain through m_outer, so they must end in reverse order of
// creation, as scoped objects do.
thread_local MessageHold *tHold = nullptr;

MessageHold::MessageHold() : m_outer(tHold)
{
    tHold = this;
}

MessageHold::~MessageHold()
{
    tHold = m_outer;
}

void MessageHold::hold(int firstId, int cause)
{
    // Only the first message is kept; later ones under the same hold are logged and dropped.
    if (m_firstId == 0) {
        m_firstId = firstId;
        m_cause = cause;
    }
}

void showMessage(int firstId, int systemError)
{
    if (tHold) {
        // errno is read at this moment, so it names the last failed system call before the report.
        tHold->hold(firstId, systemError != 0 ? systemError : errno);
        logEvent(QStringLiteral("message-held"), QString::number(firstId));
        return;
    }
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gUiThreadSet && gUiThread != std::this_thread::get_id())
            return;
        // The handler is copied so it runs outside the lock, and can itself call showMessage or
        // setMessageHandler without deadlocking.
        handler = gHandler;
    }
    logEvent(QStringLiteral("message"), QString::number(firstId));
    if (systemError != 0)
        logEvent(QStringLiteral("message-cause"), causeText(systemError));
    // Saved and restored so that a message shown from within the handler leaves the outer
    // message's cause intact afterwards.
    const int outer = gCause;
    gCause = systemError;
    if (handler)
        handler(firstId);
    gCause = outer;
}

int messageCause()
{
    return gCause;
}

QString causeText(int systemError)
{
    if (systemError == 0)
        return QString();
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(systemError, buffer, sizeof buffer));
}

} // namespace kryzel
