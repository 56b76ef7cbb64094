/*
 * Builds and resets the shared record, derives the RPC endpoint and settings from it, and carries
 * log lines, live status and chat messages into it. The reset runs before any other thread exists,
 * so it writes without locking. After that, logging and status updates take the state lock
 * themselves, while the chat functions demand a guard the caller already holds. Calling one of the
 * self-locking functions with that guard in hand would deadlock, because the mutex is not
 * recursive.
 */
#include "tui/state/app_state.hpp"

#include <algorithm>
#include <mutex>

#include "core/config.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::tui {

std::string_view tui_network_name(Network network) {
  switch (network) {
    case Network::Mainnet:
      return "mainnet";
    case Network::Devnet:
      return "devnet";
    case Network::Testnet:
      return "testnet";
    case Network::Localhost:
      return "localhost";
  }
  // Reached only by a value outside the four enumerators, such as one cast from a raw integer.
  return "mainnet";
}

std::unique_ptr<AppState> tui_new_state(Network network) {
  auto state = std::make_unique<AppState>();
  tui_init_state(*state, network);
  return state;
}

// Resets field by field because the record holds a mutex and so cannot be assigned from a fresh
// one; a field added to the record needs its own line here if a reset is to cover it.
void tui_init_state(AppState& state, Network network) {
  state.ws_live = false;
  state.reachable = false;
  state.last_contact = 0;
  state.current_slot = 0;
  state.reconnect_backoff_ms = 0;
  state.reconnect_count = 0;
  state.pubsub_error.clear();
  state.pubsub_error_time = 0;
  state.poll_cycle = 0;
  state.subscribers = {};

  state.pool_map = PoolMap{};
  state.cl_pools.clear();
  state.farms.clear();
  state.lotteries.clear();
  state.orderbooks.clear();
  state.proposals.clear();
  state.migrations.clear();
  state.cl_positions.clear();
  state.ml_brains.clear();
  state.vpools.global = {};
  state.vpools.loaded = false;
  state.vpools.slots.fill(VpoolSummary{});
  state.vpools.slot_count = 0;

  state.wallet_key = {};
  state.has_wallet = false;
  state.wallet_address.clear();
  state.sol_balance = 0;
  state.token_balances.fill(TokenBalance{});
  state.token_balance_count = 0;
  state.wallet_generation = 0;
  state.sol_read = BalanceRead::Pending;
  state.tokens_read = BalanceRead::Pending;

  state.event_log.clear();
  state.change_counter = 0;
  state.feed = default_feed_state();
  state.advisor_watch = AdvisorWatch{};
  state.advisor_stream = AdvisorStream{};
  state.pending_post = PendingPost{};
  state.escape_budget = 0;

  state.rpc_url.clear();
  state.program_id = default_program_id();
  state.network = network;
  state.loading = true;
  state.load_error.clear();
  state.quit.store(false);
  state.followed_wallet = nullptr;
}

// Compares against the names tui_network_name gives, so the two directions cannot drift apart; a
// new network must also join this list.
std::optional<Network> tui_parse_network(std::string_view word) {
  for (Network n : {Network::Mainnet, Network::Devnet, Network::Testnet, Network::Localhost}) {
    if (word == tui_network_name(n)) return n;
  }
  return std::nullopt;
}

std::string tui_rpc_url(const AppState& state) {
  if (!state.rpc_url.empty()) return state.rpc_url;
  return default_rpc_url(tui_app_settings(state), tui_network_name(state.network));
}

const Settings& tui_app_settings(const AppState& state) {
  return state.settings ? *state.settings : current_settings();
}

RpcClient tui_rpc_client(const AppState& state) {
  return RpcClient{.url = tui_rpc_url(state), .seams = state.seams, .settings = state.settings};
}

// The clock is read before the lock is taken, so two threads logging at once may store their lines
// slightly out of time order.
void tui_log(AppState& state, uint8_t level, std::string_view text) {
  const int64_t now = state.seams.now_unix_seconds();
  StateLock held(state);
  EventLogEntry& entry = state.event_log.claim();
  entry.time = now;
  text = utf8_prefix(text, kEventLogText);
  entry.length = static_cast<uint8_t>(text.size());
  std::copy_n(text.data(), entry.length, entry.text.data());
  std::fill(entry.text.begin() + entry.length, entry.text.end(), '\0');
  // The mask keeps the level within 0 to 3: a level of 5 is stored as 1.
  entry.level = level & 3;
  ++state.change_counter;
}

void set_live_status(AppState& state, bool ws_live, bool reachable) {
  StateLock held(state);
  state.ws_live = ws_live;
  state.reachable = reachable;
  // When unreachable, the earlier time stays, so it still tells when the chain last answered.
  if (reachable) state.last_contact = state.seams.now_unix_seconds();
  notify_subscribers(state.subscribers, kEventLiveStatusChanged);
}

void notify_subscribers(const SubscriberTable& table, int32_t event) {
  // A callback that frees a later slot does not stop that slot's call in this round, so its
  // argument must stay valid until the loop ends.
  const SubscriberTable copy = table;
  for (const Subscriber& s : copy) {
    if (s.active != 0 && s.callback != nullptr) s.callback(event, s.arg);
  }
}

void tui_push_chat_message(const StateLock&, AppState& state, const ChatMessage& message) {
  const int64_t now = message.time == 0 ? state.seams.now_unix_seconds() : message.time;
  ChatMessage& slot = state.feed.chat.claim();
  slot = message;
  // Must follow the copy, which would otherwise put the message's own 0 back.
  slot.time = now;
}

size_t tui_copy_chat_history(const StateLock&, const AppState& state,
                             std::span<ChatMessage, kChatMessages> out) {
  return state.feed.chat.copy_oldest_first(out);
}

}  // namespace vmr::tui
