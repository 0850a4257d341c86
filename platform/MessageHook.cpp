#include "platform/MessageHook.h"

#include "platform/EventLog.h"

#include <mutex>
#include <thread>

namespace kryzel {
namespace {

std::mutex gMutex;
MessageHandler gHandler;
std::thread::id gUiThread;
bool gUiThreadSet = false;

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
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gUiThreadSet && gUiThread != std::this_thread::get_id())
            return;
        handler = gHandler;
    }
    logEvent(QStringLiteral("message"), QString::number(firstId));
    if (handler)
        handler(firstId);
}

} // namespace kryzel
