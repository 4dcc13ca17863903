#pragma once

namespace velmora {

// Dispatches every event that is waiting, nested inside the caller, and
// returns without waiting for new ones.
void ProcessPendingMessages();

}  // namespace velmora
