// The polling thread: every five seconds it refreshes the slot, the pools, farms and ML brains and
// the wallet's balances over JSON-RPC, and on every second round the newest transactions of up to
// four followed wallets, in turn. It works without the PubSub connection and beside it.
//
// The thread is its rounds (poll_cycle), which tests drive one by one; it sleeps through core's
// sleeper in slices of kPollSleepSliceMs, so shutdown is seen within a slice and a round.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base58.hpp"
#include "core/rpc.hpp"

namespace vmr::tui {

struct AppState;

inline constexpr uint64_t kPollIntervalMs = 5000;
inline constexpr uint64_t kPollSleepSliceMs = 100;
inline constexpr uint64_t kPollPoolSize = 1024;
// Followed wallets polled per round, and the transactions asked of each.
inline constexpr size_t kFollowPerRound = 4;
inline constexpr uint64_t kFollowSignatureLimit = 5;
// Address texts shorter than this are not polled.
inline constexpr size_t kFollowMinAddressText = 32;

// What the thread is started with. `state` must outlive the thread.
struct PollThreadStart {
  AppState* state = nullptr;
  Pubkey program_id;
};

// One round against tui_rpc_url: the slot (a failure clears the connected flag and is logged),
// the pools into the pool map, farms and brains replacing their lists, the wallet's balances, and
// the followed wallets when the round counter was odd before this round counted itself. A failed
// request skips its step and keeps the data it would have replaced. Takes the lock itself, and
// only to store results.
void poll_cycle(const PollThreadStart& start);

// The next (up to) four followed wallets from the rotation index: each one's newest transactions,
// of which those newer than the newest seen join the activity feed oldest last, as the node
// listed them. Then the rotation index moves on by the number polled. Does nothing without a
// followed-wallet record or with no wallet followed.
void poll_followed_wallets(AppState& state, const RpcClient& client);

// The thread's body: sleep, round, until the quit flag is set (looked at before and after each
// sleep). Returns 0.
int tui_rpc_poll_thread(PollThreadStart start);

}  // namespace vmr::tui
