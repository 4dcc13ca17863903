#pragma once

struct HWND__;
struct HACCEL__;

namespace velmora {

// Dispatches every event that is waiting, nested inside the caller, and
// returns without waiting for new ones. The window then shows every change
// that the handlers it ran have made.
void ProcessPendingMessages();

// The window whose menu shortcuts are taken before any key reaches it, in
// the main loop and in ProcessPendingMessages alike.
void SetAcceleratorWindow(HWND__* window, HACCEL__* table);
// Waits for one message and dispatches it. False once a quit request has
// been taken from the queue, here or in ProcessPendingMessages.
bool HandleMessage();
// A quit request was taken from the queue: the application is ending.
bool Terminated();

}  // namespace velmora
