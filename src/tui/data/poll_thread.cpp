/*
 * Keeps the shared application state fresh from an RPC node, one round after another. A round asks
 * in turn for the slot, the pools, the farm and brain lists and the wallet balances, and every
 * second round ends with the followed wallets. The steps written here do not hold the state lock
 * across their own requests, so a slow node does not block other threads. Since the state can
 * change meanwhile, a wallet entry is checked again before its answer is stored.
 */
#include "tui/data/poll_thread.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/farm_account.hpp"
#include "core/accounts/ml_account.hpp"
#include "core/rpc_reads.hpp"
#include "tui/data/loaders.hpp"
#include "tui/data/quit_wait.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

namespace {

// A failed query leaves current_slot and last_contact as they were and clears only reachable,
// which poll_pools may set again in the same round.
void poll_slot(AppState& state, const RpcClient& client) {
  auto slot = rpc_get_slot(client);
  if (!slot) {
    {
      StateLock held(state);
      state.reachable = false;
    }
    tui_log(state, kLogWarning, "RPC slot query failed");
    return;
  }
  SubscriberTable listeners;
  {
    StateLock held(state);
    state.current_slot = *slot;
    state.reachable = true;
    state.last_contact = state.seams.now_unix_seconds();
    // The table is copied under the lock and used after its release, so listeners are not called
    // while this function holds the state.
    listeners = state.subscribers;
  }
  notify_subscribers(listeners, kEventSlotChanged);
}

void poll_pools(AppState& state, const RpcClient& client, const Pubkey& program_id) {
  // Most pools are as the last round left them: only the changed ones are kept and stored.
  auto changes = fetch_pool_changes(state, client, program_id, kPollPoolSize);
  if (!changes) return;
  SubscriberTable listeners;
  {
    StateLock held(state);
    store_pool_changes(held, state.pool_map, *changes);
    state.reachable = true;
    state.last_contact = state.seams.now_unix_seconds();
    listeners = state.subscribers;
  }
  notify_subscribers(listeners, kEventPoolsChanged);
}

// Replaces `list` with the accounts of `size` that `parse` accepts, in the node's order, as many
// as it holds.
template <class List, class Parse>
void poll_account_list(AppState& state, const RpcClient& client, const Pubkey& program_id,
                       uint64_t size, List AppState::*list, Parse parse) {
  // The cap gives the loop below at most as many rows as the list holds, and returning on failure
  // before clear() keeps the old list.
  auto rows = fetch_decoded_by_size(client, program_id, size, parse, List::capacity());
  if (!rows) return;
  StateLock held(state);
  List& target = state.*list;
  target.clear();
  for (const auto& row : *rows) target.push(row.address, row.account);
}

// The part of `listed` (newest first) that is newer than `newest_seen`: all of it when that
// signature is not among them.
size_t poll_new_entries(const std::vector<SignatureInfo>& listed, std::string_view newest_seen) {
  for (size_t k = 0; k < listed.size(); ++k) {
    // With c, b, a listed and b seen last, this returns 1 and only c is new. An empty mark means
    // every entry counts as new.
    if (!newest_seen.empty() && listed[k].signature == newest_seen) return k;
  }
  return listed.size();
}

void poll_one_wallet(AppState& state, const RpcClient& client, size_t index) {
  FollowedWallet wallet;
  {
    StateLock held(state);
    if (state.followed_wallet == nullptr) return;
    // A copy, because the lock is released for the request and the entry may change before the
    // answer arrives.
    wallet = state.followed_wallet->wallets[index];
  }
  if (wallet.address.length < kFollowMinAddressText) return;
  auto key = pubkey_from_base58(wallet.address.view());
  if (!key) return;
  auto listed = rpc_get_signatures_for_address(client, *key, kFollowSignatureLimit);
  if (!listed) return;

  StateLock held(state);
  FollowedWallets* follows = state.followed_wallet;
  if (follows == nullptr || index >= follows->count) return;
  FollowedWallet& stored = follows->wallets[index];
  // Unfollowed (or replaced) while the request ran: these transactions are not this entry's.
  if (stored.address.view() != wallet.address.view()) return;
  const size_t fresh = poll_new_entries(*listed, stored.newest_signature.view());
  for (size_t k = 0; k < fresh; ++k) {
    const SignatureInfo& info = (*listed)[k];
    FollowEvent& event = follows->feed.claim();
    event = {};
    event.time = info.block_time;
    event.label = wallet.label;
    event.wallet = static_cast<uint8_t>(index);
    event.signature.assign(info.signature);
    event.ok = !info.failed;
  }
  // An empty answer leaves the mark alone, so transactions already seen are not taken for new ones
  // later.
  if (!listed->empty()) {
    stored.newest_signature.assign(listed->front().signature);
    stored.newest_time = listed->front().block_time;
  }
}

}  // namespace

void poll_followed_wallets(AppState& state, const RpcClient& client) {
  size_t n;
  uint8_t rotation;
  {
    StateLock held(state);
    if (state.followed_wallet == nullptr) return;
    n = std::min<size_t>(state.followed_wallet->count, kFollowedWallets);
    rotation = state.followed_wallet->rotation;
  }
  if (n == 0) return;
  const size_t polled = std::min(n, kFollowPerRound);
  for (size_t j = 0; j < polled; ++j) {
    // The rotation is reduced only here: at 8 with ten wallets the loop takes 8, 9, 0 and 1.
    poll_one_wallet(state, client, static_cast<uint8_t>(rotation + j) % n);
  }
  StateLock held(state);
  // The record may be gone after the requests. The rotation advances even when they failed, so an
  // unreadable wallet does not hold back the next ones.
  if (state.followed_wallet != nullptr) {
    state.followed_wallet->rotation = static_cast<uint8_t>(rotation + polled);
  }
}

void poll_cycle(const PollThreadStart& start) {
  AppState& state = *start.state;
  // The screen shows what the polls could not read; a line a round would only fill the log.
  RpcClient client = tui_rpc_client(state);
  client.quiet = true;
  poll_slot(state, client);
  poll_pools(state, client, start.program_id);
  poll_account_list(state, client, start.program_id, kFarmListDataSize, &AppState::farms,
                    [](std::span<const uint8_t> data) { return parse_farm_account(data); });
  poll_account_list(state, client, start.program_id, kMlBrainListDataSize, &AppState::ml_brains,
                    [](std::span<const uint8_t> data) { return parse_ml_brain_account(data); });
  load_wallet_balances(state, client);

  bool follow;
  {
    StateLock held(state);
    // The counter is read before it is incremented: starting from 0, the first round skips the
    // wallets and the second polls them.
    follow = (state.poll_cycle & 1) != 0 && state.followed_wallet != nullptr;
    ++state.poll_cycle;
  }
  if (follow) poll_followed_wallets(state, client);
}

int tui_rpc_poll_thread(PollThreadStart start) {
  AppState& state = *start.state;
  for (;;) {
    if (state.quit.load()) return 0;
    sleep_unless_quit(state, kPollIntervalMs, kPollSleepSliceMs);
    // A quit during the sleep ends the thread here instead of after one more round of requests.
    if (state.quit.load()) return 0;
    poll_cycle(start);
  }
}

}  // namespace vmr::tui
