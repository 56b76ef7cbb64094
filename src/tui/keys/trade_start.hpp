// Starting a trade, route or SOL-transfer worker: at most one runs at a time, in the screen
// record's worker slot, and the run loop joins it before it puts the terminal back.
#pragma once

#include <functional>

#include "tui/state/ui_state.hpp"

namespace vmr::tui {

enum class WorkerKind : uint8_t { Trade, Route, Send };

// Does nothing while the trade form is busy. Otherwise joins a worker that is still recorded in
// the slot, marks the form busy, drops its pending confirmation and runs `body` on a new thread
// (the body clears the busy flag, under the state lock, when it is done). A thread that cannot
// start leaves "Failed to start trade" (or "... route") as an error status and the form idle; a
// transfer's "Failed to start transfer" goes to the Wallet panel's status.
void tui_start_worker(UiState& ui, WorkerKind kind, std::function<void(UiState&)> body);

}  // namespace vmr::tui
