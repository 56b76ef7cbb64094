// The load that fills the shared state once before the screen starts: every kind of protocol
// account, then the signing wallet's balances.
#pragma once

#include <optional>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/rpc.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

// Reads the program's pools, farms, proposals, lotteries, ML brains, CL pools, the wallet's CL
// positions, migrations, order books and the virtual-pool launches through `client`, each list
// under the lock, logging "Loaded <n> <kind>" after each; then the wallet's balances. A list whose
// request fails stays empty; an account that does not decode is skipped; a full list ignores the
// rest. When the pools cannot be read, nothing else is: the load error becomes "Failed to load
// pools" and the state stays unconnected. Takes the lock itself (the same code runs later beside
// other threads). Each listing is read while it arrives (tui/data/loaders.hpp).
void tui_load_initial_data(AppState& state, const RpcClient& client, const Pubkey& program_id);

// The row the virtual-pool listing makes of a global account: its header and its slots that
// decode and hold a launch (a non-zero pool id), in slot order, as the state keeps them; nothing
// when the account does not decode.
std::optional<VirtualPools> vpool_launches(const ProgramAccountView& account);

}  // namespace vmr::tui
