#pragma once

namespace velmora {

// Dispatches every event that is waiting, nested inside the caller, and
// returns without waiting for new ones. The window then shows every change
// that the handlers it ran have made.
void ProcessPendingMessages();

}  // namespace velmora
