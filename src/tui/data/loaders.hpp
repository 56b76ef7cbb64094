// The reads that fill the shared state: a program's accounts of one size (the initial load and
// the polling thread share it) and the signing wallet's balances. The requests run without the
// state lock; the lock is taken only to read the wallet key and to store the results.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/rpc.hpp"

namespace vmr::tui {

struct AppState;
struct UiState;

// getProgramAccounts of `program_id` with one dataSize filter of `size`: the accounts of that
// size, possibly none; nothing at all when the request failed (no error is reported).
std::optional<std::vector<ProgramAccount>> fetch_program_accounts_by_size(const RpcClient& client,
                                                                          const Pubkey& program_id,
                                                                          uint64_t size);

// Refreshes the signing wallet's SOL balance and its first 32 non-zero token accounts of the SPL
// Token program, and logs what it loaded or what failed. Does nothing without a wallet. Takes the
// lock itself.
void load_wallet_balances(AppState& state, const RpcClient& client);

// The rows of the Pools list: every pool when the show-empty switch is on, else those with a
// non-zero balance. Takes the lock itself; 0 when the pool list cannot be copied.
uint32_t count_visible_pools(const UiState& ui);

}  // namespace vmr::tui
