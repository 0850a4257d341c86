#pragma once

#include <functional>

namespace kryzel {

// Core code reports an expected failure by the first id of its message triple.
// The program shows it in the message window; tests record it. Reports made on
// any thread but the user-interface thread are dropped: windows live there only.
using MessageHandler = std::function<void(int firstId)>;

// Installs the handler and makes the calling thread the user-interface thread.
void setMessageHandler(MessageHandler handler);

void showMessage(int firstId);

// True on the thread that installed the handler (or on any thread while none is set
// and no user-interface thread was named).
bool onUiThread();

} // namespace kryzel
