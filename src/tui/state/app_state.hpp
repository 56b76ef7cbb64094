// The terminal application's shared state: one record behind one exclusive lock, read and
// written by the render loop and the background threads (every protocol list, the pool map, the
// wallet's balances, live-status fields, the event log, the feed state with the advisor's chat
// ring), and the table of listeners that are told when the data behind it changes.
//
// Lock discipline: a function that runs under the lock takes the held guard (`const StateLock&`);
// one that takes the lock itself does not, and must not be called with it held. The lock is not
// re-entrant and is never held together with the event queue's lock, nor across a network
// request, a child process or a sleep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts/cl_account.hpp"
#include "core/accounts/farm_account.hpp"
#include "core/accounts/governance_account.hpp"
#include "core/accounts/lottery_account.hpp"
#include "core/accounts/migration_account.hpp"
#include "core/accounts/ml_account.hpp"
#include "core/accounts/orderbook_account.hpp"
#include "core/accounts/vpool_account.hpp"
#include "core/base58.hpp"
#include "core/rpc.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "tui/state/account_list.hpp"
#include "tui/state/advisor_area.hpp"
#include "tui/state/event_log.hpp"
#include "tui/state/feed_state.hpp"
#include "tui/state/fixed_text.hpp"
#include "tui/state/mint_label.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/shared_flag.hpp"

namespace vmr::tui {

// Event numbers handed to listeners.
inline constexpr int32_t kEventPoolsChanged = 0;
inline constexpr int32_t kEventSlotChanged = 9;
inline constexpr int32_t kEventLiveStatusChanged = 10;

// One listener slot. A slot whose `active` is 0 is free.
struct Subscriber {
  void (*callback)(int32_t event, uint64_t arg) = nullptr;
  uint64_t arg = 0;  // handed back to the callback unchanged
  uint8_t active = 0;
};

inline constexpr size_t kMaxSubscribers = 32;
using SubscriberTable = std::array<Subscriber, kMaxSubscribers>;

// The cluster the application talks to; selects the default RPC URL.
enum class Network : uint8_t { Mainnet = 0, Devnet = 1, Testnet = 2, Localhost = 3 };

// Capacities of the account lists.
inline constexpr size_t kClPools = 32;
inline constexpr size_t kFarms = 64;
inline constexpr size_t kLotteries = 32;
inline constexpr size_t kOrderbooks = 64;
inline constexpr size_t kProposals = 32;
inline constexpr size_t kMigrations = 32;
inline constexpr size_t kClPositions = 64;
inline constexpr size_t kMlBrains = 16;
inline constexpr size_t kVpoolSlots = 128;

// One slot of the virtual-pool account as loaded.
struct VpoolSummary {
  VpoolSlot slot;
  bool present = false;
};

// The virtual-pool launches: the global account's header and its slots.
struct VirtualPools {
  VpoolGlobal global;  // fee balance, total volume, slot, active and graduated counts
  bool loaded = false;
  std::array<VpoolSummary, kVpoolSlots> slots{};
  uint32_t slot_count = 0;  // entries used in `slots`
};

inline constexpr size_t kLoadErrorText = 128;
inline constexpr size_t kPubsubErrorText = 128;
inline constexpr size_t kWalletAddressText = 48;

// The record the polling thread writes the followed wallets' activity into; it lives in the
// UiState's panel views.
struct FollowedWallets;

// How far a balance of the signing wallet is known.
enum class BalanceRead : uint8_t { Pending, Read, Failed };

struct AppState {
  // Exclusive, not re-entrant: nothing called under it takes it again. Take it with StateLock.
  std::mutex lock;

  // Live status.
  bool ws_live = false;      // live updates arrive over the WebSocket
  bool reachable = false;    // the chain answered the last load or poll
  int64_t last_contact = 0;  // Unix seconds of the last successful contact
  uint64_t current_slot = 0;
  uint64_t reconnect_backoff_ms = 0;  // wait before the next PubSub reconnect
  uint32_t reconnect_count = 0;
  FixedText<kPubsubErrorText> pubsub_error;  // the last PubSub connection error
  int64_t pubsub_error_time = 0;             // Unix seconds when it was set
  uint8_t poll_cycle = 0;                    // polling rounds, wrapping

  SubscriberTable subscribers{};

  // Protocol data.
  PoolMap pool_map;
  AccountList<ClPool, kClPools> cl_pools;
  AccountList<FarmAccount, kFarms> farms;
  AccountList<LotteryAccountExt, kLotteries> lotteries;
  AccountList<OrderbookAccount, kOrderbooks> orderbooks;
  AccountList<GovProposal, kProposals> proposals;
  AccountList<MigrationPool, kMigrations> migrations;
  AccountList<ClPosition, kClPositions> cl_positions;  // the signing wallet's
  AccountList<MlBrain, kMlBrains> ml_brains;
  VirtualPools vpools;

  // The signing wallet: its identity and balances. Start-up sets the identity before the threads
  // start; without a signer it is later the wallet store's active wallet, the one a send would
  // use (tui_adopt_send_wallet), so every reader takes the lock.
  Pubkey wallet_key;
  bool has_wallet = false;
  FixedText<kWalletAddressText> wallet_address;  // base58 of wallet_key
  uint32_t wallet_generation = 0;                // raised whenever the identity changes
  uint64_t sol_balance = 0;                      // lamports
  std::array<TokenBalance, kTokenBalances> token_balances{};
  uint8_t token_balance_count = 0;
  // Whether the balances above were read for the wallet: a read that failed is no balance of 0.
  BalanceRead sol_read = BalanceRead::Pending;
  BalanceRead tokens_read = BalanceRead::Pending;
  // Why a key file that was asked for gave no signer ("cannot read keypair <path>: <cause>");
  // empty when none was asked for or it was read. Written only before the threads start.
  std::string signer_error;

  EventLog event_log;
  uint8_t change_counter = 0;  // every tui_log and every tick; wraps at 256

  FeedState feed;
  AdvisorWatch advisor_watch;
  AdvisorStream advisor_stream;
  PendingPost pending_post;
  // Evaluations the advisor may still judge with a relaxed budget rule: the monitor grants them
  // when the wallet has been stuck low for a while, the planner's balance check spends them.
  uint8_t escape_budget = 0;

  // Start-up and shutdown.
  // The RPC URL start-up resolved, once; written only before the threads start. Empty only in a
  // state built without start-up, which reads the network's default (tui_rpc_url).
  std::string rpc_url;
  Pubkey program_id;  // the protocol program; written only before the threads start
  Network network = Network::Mainnet;
  bool loading = false;  // the initial load is still running
  FixedText<kLoadErrorText> load_error;
  SharedFlag quit;  // set once at shutdown, or by a quit while loading; read without the lock
  FollowedWallets* followed_wallet = nullptr;  // set by the main thread; absent until then

  // The clock, sleeper and random source every part of the application reads the time, waits and
  // draws through, and the settings it reads: the Context's, set by start-up before the threads
  // start and read without the lock. Each seam left unset is core's, and without settings the
  // installed snapshot is read (tui_app_settings). A test sets its own here.
  Seams seams;
  std::shared_ptr<const Settings> settings;
};

// The held state lock. Functions that run under the lock take it as `const StateLock&`, which
// only a holder of the lock can hand over.
class StateLock {
 public:
  explicit StateLock(AppState& state) : guard_(state.lock), seams_(&state.seams) {}
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  // True when this guard holds `state`'s lock.
  bool holds(const AppState& state) const {
    return guard_.owns_lock() && guard_.mutex() == &state.lock;
  }
  // The locked state's seams, for code under the lock that has only a part of the state in hand.
  const Seams& seams() const { return *seams_; }

 private:
  std::unique_lock<std::mutex> guard_;
  const Seams* seams_;
};

// A new, empty state on the heap (the record is several hundred kilobytes), as tui_init_state
// leaves it.
std::unique_ptr<AppState> tui_new_state(Network network);

// Empties `state` in place: every list, counter, flag, ring and text empty or zero, the pool map
// empty, the feed state copied from its start image, no custom RPC URL, `network` stored, the
// loading flag set; the seams and settings stay as they are. Called before any thread uses the
// state; takes no lock.
void tui_init_state(AppState& state, Network network);

// "mainnet", "devnet", "testnet" and "localhost", exactly as written; anything else is none.
std::optional<Network> tui_parse_network(std::string_view word);

// The name of `network` as tui_parse_network reads it (and as load_config understands it).
std::string_view tui_network_name(Network network);

// The RPC URL start-up resolved when one is set, else the network's default URL from the
// state's settings (tui_app_settings). Reads only fields written before the threads start, so it
// takes no lock.
std::string tui_rpc_url(const AppState& state);

// The settings start-up took from the Context, else the installed snapshot. Takes no lock.
const Settings& tui_app_settings(const AppState& state);

// A client of the RPC URL start-up resolved (tui_rpc_url), waiting on the state's seams, bounded
// and trusted by its settings. Takes no lock.
RpcClient tui_rpc_client(const AppState& state);

// Appends a line to the event log: its first 80 bytes, the level's low 2 bits and the current
// time; raises the change counter. Takes the lock itself.
void tui_log(AppState& state, uint8_t level, std::string_view text);

// Records the live-data state under the lock: sets `ws_live` and `reachable`, stamps
// `last_contact` with the current time when `reachable`, and tells the listeners
// (kEventLiveStatusChanged) while still holding the lock, so callbacks must not take it.
void set_live_status(AppState& state, bool ws_live, bool reachable);

// Calls every active listener in table order with `event` and its own argument. Takes no lock:
// the caller decides. The table is copied first, so changes a callback makes to it do not affect
// the calls already under way.
void notify_subscribers(const SubscriberTable& table, int32_t event);

// Appends `message` to the advisor's chat ring, stamping the current time when its time is 0.
void tui_push_chat_message(const StateLock& held, AppState& state, const ChatMessage& message);

// Copies the chat ring oldest first into `out`; returns how many (at most 64).
size_t tui_copy_chat_history(const StateLock& held, const AppState& state,
                             std::span<ChatMessage, kChatMessages> out);

}  // namespace vmr::tui
