#pragma once

#include <QString>

#include <functional>

namespace kryzel {

// Core code reports an expected failure by the first id of its message triple.
// The program shows it in the message window; tests record it. Reports made on
// any thread but the user-interface thread are dropped: windows live there only.
using MessageHandler = std::function<void(int firstId)>;

// Installs the handler and makes the calling thread the user-interface thread.
void setMessageHandler(MessageHandler handler);

void showMessage(int firstId);
// The same with the cause the system gave (its error number; 0: none), which the
// message names.
void showMessage(int firstId, int systemError);
// The cause of the message being shown (0: none), for the handler.
int messageCause();
// Holds back the messages shown on this thread while it lives, for a step whose failure
// its caller tells once itself: the first is kept, with its cause (the one given, else
// the system's error number of that moment).
class MessageHold
{
public:
    MessageHold();
    ~MessageHold();
    MessageHold(const MessageHold &) = delete;
    MessageHold &operator=(const MessageHold &) = delete;
    int firstId() const { return m_firstId; }
    int cause() const { return m_cause; }
    void hold(int firstId, int cause);

private:
    MessageHold *m_outer = nullptr;
    int m_firstId = 0;
    int m_cause = 0;
};

// The cause in the system's words ("No space left on device"); empty for 0.
QString causeText(int systemError);

// True on the thread that installed the handler (or on any thread while none is set
// and no user-interface thread was named).
bool onUiThread();

} // namespace kryzel
