#include "tui/keys/trade_start.hpp"

#include <utility>

#include "tui/state/start_thread.hpp"

namespace vmr::tui {

void tui_start_worker(UiState& ui, WorkerKind kind, std::function<void(UiState&)> body) {
  TradeForm& form = ui.trade;
  // The worker writes the form under the state lock, so it is read and written under it here.
  {
    StateLock held(*ui.app);
    if (form.busy) return;
  }
  TradeWorkerSlot& slot = ui.trade_worker;
  if (slot.thread.joinable()) slot.thread.join();  // done, but not joined yet
  {
    StateLock held(*ui.app);
    form.busy = true;
    form.confirm_pending = false;
  }
  slot.running.store(true);
  auto thread = start_thread([&ui, body = std::move(body)] {
    body(ui);
    ui.trade_worker.running.store(false);
  });
  if (thread) {
    slot.thread = std::move(*thread);
    return;
  }
  slot.running.store(false);
  StateLock held(*ui.app);
  form.busy = false;
  if (kind == WorkerKind::Send) {
    ui.panels.wallet.status.assign("Failed to start transfer");
    ui.panels.wallet.status_kind = 1;
    return;
  }
  form.status.assign(kind == WorkerKind::Trade ? "Failed to start trade" : "Failed to start route");
  form.status_kind = 1;
}

}  // namespace vmr::tui
