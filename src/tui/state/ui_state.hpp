// The screen side of the terminal application: what only the main thread touches (panels,
// prompts, forms, the unlocked wallet store, the signer, the settings). The trade worker reads the
// trade form and writes the trade status, and only while it holds the AppState lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/signer.hpp"
#include "core/wallet_file.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/confirm_ask.hpp"
#include "tui/state/fixed_text.hpp"
#include "tui/state/ring.hpp"
#include "tui/state/route_quote.hpp"
#include "tui/state/tui_settings.hpp"

namespace vmr::tui {

// The DeFi panel's migration cursor and the migration docs overlay.
struct MigrationView {
  uint8_t cursor = 0;  // row of the migration list
  Pubkey selected_address;
  bool selected = false;
  bool docs_open = false;
  uint16_t docs_scroll = 0;  // first line of the docs shown
  uint16_t docs_page_height = 20;
  uint8_t docs_section = 0;  // 0..6
  // The migrate command for the selected pool, and when it was set (Unix seconds); the view shows
  // it while it is recent.
  FixedText<128> command_hint;
  int64_t command_hint_time = 0;
};

// Values of TradeForm::direction and TradeForm::order_type.
inline constexpr uint8_t kTradeBuy = 0;   // the pool's second token in, its first token out
inline constexpr uint8_t kTradeSell = 1;  // the first token in, the second out
inline constexpr uint8_t kOrderMarket = 0;
inline constexpr uint8_t kOrderLimit = 1;

// A status line's kind (the trade form's and the wallet panel's `status_kind`): drawn in the
// positive or the negative colour.
inline constexpr uint8_t kStatusInfo = 0;
inline constexpr uint8_t kStatusError = 1;

inline constexpr size_t kTradeSearchText = 16;
inline constexpr size_t kTradeAmountText = 20;
inline constexpr size_t kTradeStatusText = 80;

// The Trade panel's form and the status of the last trade. The main thread writes the fields a
// worker reads (pool, direction, order type, amount, route) and the worker writes the status and
// `busy`, always under the AppState lock.
struct TradeForm {
  RouteComparison routes;
  uint16_t list_cursor = 0;  // over the pools that pass the filter
  uint16_t list_scroll = 0;  // first of them shown
  FixedText<kTradeSearchText> search;
  bool search_open = false;
  uint8_t focus = 0;  // 0 the pair list has the keys, else the order form
  uint8_t direction = kTradeBuy;
  uint8_t order_type = kOrderMarket;
  FixedText<kTradeAmountText> amount;  // whole units of the input token, as typed
  FixedText<kTradeAmountText> price;   // the limit price; shown only
  uint8_t editing_field = 0;           // 0 the amount, 1 the price
  bool amount_entry_open = false;      // keys go into the field being edited
  bool confirm_pending = false;        // the next confirm key starts the trade
  ConfirmAsk confirm_ask;              // when that question was put
  bool route_view = false;             // the route comparison is shown
  ConfirmAsk route_ask;                // when the routes c would execute were last shown
  Pubkey pool;
  bool has_pool = false;
  // The best route's pools as the last route search wrote them; route_hops 0 for none, else 2
  // or 3 (the third address is clear for two hops).
  std::array<Pubkey, 3> route_pools{};
  uint8_t route_hops = 0;
  FixedText<kTradeStatusText> status;
  uint8_t status_kind = kStatusInfo;  // or kStatusError
  bool busy = false;                  // a trade or route worker runs; the worker clears it
};

// Copy feedback: when an address was last copied to the clipboard.
struct CopyFlash {
  int64_t time = 0;  // Unix seconds
  bool copied = false;
  bool not_supported = false;  // nothing reaches a clipboard from here
};

inline constexpr size_t kFollowAddressText = 44;
inline constexpr size_t kFollowLabelText = 32;
inline constexpr size_t kFollowSignatureText = 88;
inline constexpr size_t kFollowedWallets = 32;
inline constexpr size_t kFollowEvents = 128;

// One transaction of a followed wallet, as the activity feed shows it.
struct FollowEvent {
  int64_t time = 0;  // block time in Unix seconds; 0 when the node gave none
  FixedText<kFollowLabelText> label;
  uint8_t wallet = 0;  // index in the follow list
  FixedText<kFollowSignatureText> signature;
  bool ok = true;  // the transaction did not fail
};

// One wallet of the follow list and the newest transaction seen of it.
struct FollowedWallet {
  int64_t newest_time = 0;  // block time of `newest_signature`
  FixedText<kFollowAddressText> address;
  FixedText<kFollowLabelText> label;
  FixedText<kFollowSignatureText> newest_signature;
};

// The Wallet panel's followed wallets and their activity feed. The polling thread reaches it
// through AppState::followed_wallet and touches it only under the state lock, as does the main
// thread once that pointer is set.
struct FollowedWallets {
  Ring<FollowEvent, kFollowEvents> feed;
  std::array<FollowedWallet, kFollowedWallets> wallets{};
  uint8_t count = 0;     // wallets in use
  uint8_t selected = 0;  // the panel's cursor
  uint8_t rotation = 0;  // where the next round of follow polls starts
};

inline constexpr size_t kWalletStatusText = 80;
inline constexpr size_t kWalletPasswordText = 64;

// One staking position of the Wallet panel, rebuilt on every frame from the pools and the
// wallet's token balances.
struct LpPosition {
  uint64_t amount = 0;
  // 0 LP Liquidity, 1 Farming, 2 Locked LP, 3 Concentrated Liq, 4 Governance, 5 Virtual Pool,
  // 6 Migration Vesting.
  uint8_t kind = 0;
  FixedText<44> pool;   // the pool's address in base58
  FixedText<16> pair;   // the pair label
  uint8_t actions = 0;  // bit 0 claim, bit 1 unstake, bit 2 the third action
};

inline constexpr size_t kLpPositions = 32;

inline constexpr size_t kWalletSignatureText = 88;
inline constexpr size_t kWalletMnemonicText = 256;
inline constexpr size_t kWalletPathText = 256;
inline constexpr size_t kOwnTransactions = 20;
inline constexpr size_t kPortfolioEntries = 50;

// One of the wallet's own latest transactions.
struct OwnTransaction {
  int64_t block_time = 0;  // Unix seconds; 0 when the node gave none
  FixedText<kWalletSignatureText> signature;
  bool failed = false;
};

// One wallet of the store with its balances.
struct PortfolioEntry {
  uint64_t lamports = 0;
  FixedText<32> label;
  uint8_t token_count = 0;  // SPL token accounts holding a non-zero amount
};

// A password kept for sealing and unsealing the store's wallets; wiped when it is replaced,
// cleared or dropped.
struct KeptPassword {
  FixedText<kWalletPasswordText> text;
  KeptPassword() = default;
  KeptPassword(const KeptPassword&) = delete;
  KeptPassword& operator=(const KeptPassword&) = delete;
  ~KeptPassword() { wipe(); }
  void wipe() {
    secure_wipe(text.bytes.data(), text.bytes.size());
    text.length = 0;
  }
  std::string_view view() const { return text.view(); }
};

// Values of WalletPanel::tx_status.
inline constexpr uint8_t kTxNone = 0;
inline constexpr uint8_t kTxPending = 1;
inline constexpr uint8_t kTxConfirmed = 2;
inline constexpr uint8_t kTxFailed = 3;

// What a successful unlock goes on with (WalletPanel::after_unlock).
enum class AfterUnlock : uint8_t { Nothing, Create, Import, Switcher, Send };

// The Wallet panel: follow and LP-position lists, sub-tab, cursor, prompts, status texts.
struct WalletPanel {
  uint8_t sub_tab = 0;  // 0 Balances, 1 Send, 2 Staking, 3 Activity, 4 Portfolio, 5 Bundle
  // Set until the first data arrives.
  bool balances_loading = true;
  bool staking_loading = true;
  std::array<LpPosition, kLpPositions> lp_positions{};
  uint8_t lp_count = 0;
  uint8_t lp_selected = 0;
  // The claim (1) or unstake (2) the user asked for on the selected LP position; 0 none.
  uint8_t pending_staking_action = 0;
  uint8_t token_cursor = 0;
  uint8_t bundle_cursor = 0;
  bool activity_mode = false;  // the Activity sub-tab's view switch
  uint8_t follow_cursor = 0;
  uint8_t follow_count = 0;  // wallets followed, at most 32
  // The prompts: the field being typed into (0 none, 1 label, 2 send amount, 3 send recipient),
  // the send form's texts and its confirmation, the switcher, creating (step 1 label .. 3 done)
  // and importing (step 1 source .. 5 done) a wallet, and adding a followed wallet.
  uint8_t field = 0;
  FixedText<20> send_amount;
  FixedText<44> send_recipient;
  FixedText<32> label;
  bool send_confirm_pending = false;
  ConfirmAsk send_ask;         // when that question was put
  bool switcher_open = false;  // the wallet switcher overlay
  uint8_t switcher_cursor = 0;
  uint8_t create_step = 0;
  // The phrase screen's question (step 2): its dismissal waits for Enter or Esc typed on its own;
  // `phrase_close` when the key that waits is Esc, which closes the prompt as well.
  ConfirmAsk phrase_ask;
  bool phrase_close = false;
  uint8_t import_step = 0;
  bool follow_add_open = false;
  FixedText<kWalletPasswordText> password;  // typed into the unlock prompt; never drawn
  // A new store's password as first typed, while it is typed a second time; never drawn.
  FixedText<kWalletPasswordText> new_store_password;
  bool new_store = false;  // no store file yet: the unlock prompt makes the store
  FixedText<kWalletStatusText> status;
  uint8_t status_kind = kStatusInfo;  // or kStatusError
  bool send_max = false;              // the amount was filled with the maximum
  bool sending = false;               // a SOL transfer runs; its worker clears this
  uint8_t send_step = 1;              // 1 amount, 2 recipient; never goes back
  uint8_t tx_status = kTxNone;
  FixedText<kWalletSignatureText> tx_signature;
  FixedText<kWalletStatusText> tx_error;
  // Creating shows the new wallet's phrase once; importing types a phrase or a key file's path.
  FixedText<kWalletMnemonicText> mnemonic;
  FixedText<kWalletMnemonicText> import_words;
  FixedText<kWalletPathText> import_path;
  bool import_from_file = false;
  uint8_t follow_field = 0;  // 0 address, 1 label
  FixedText<kFollowAddressText> follow_address;
  FixedText<kFollowLabelText> follow_label;
  bool bundle_expanded = false;
  AfterUnlock after_unlock = AfterUnlock::Nothing;
  std::array<OwnTransaction, kOwnTransactions> own_transactions{};
  uint8_t own_count = 0;
  bool own_loading = false;
  std::array<PortfolioEntry, kPortfolioEntries> portfolio{};
  uint8_t portfolio_count = 0;
  bool portfolio_loading = false;
};

struct PanelViews {
  CopyFlash copy_flash;
  FollowedWallets followed;
  WalletPanel wallet;
};

// At most one trade or route worker runs at a time.
struct TradeWorkerSlot {
  std::thread thread;
  std::atomic<bool> running{false};
};

struct PanelRect {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

inline constexpr size_t kPanelSlots = 16;

// The pool the Detail panel shows.
struct SelectedPool {
  Pubkey address;
  bool selected = false;
};

// Open overlays and their cursors.
struct Overlays {
  bool help_open = false;
  bool quit_pending = false;
  bool menu_open = false;
  bool settings_open = false;
  uint8_t menu_cursor = 0;    // 0..2
  uint8_t settings_page = 0;  // 0..5
  uint8_t settings_row = 0;
  bool settings_changed = false;
};

struct UiState {
  AppState* app = nullptr;
  MigrationView migration_view;
  uint16_t migration_list_first = 0;  // the migration list's first shown row, kept by its drawer
  TradeForm trade;
  PanelViews panels;
  WalletStore wallet_store;
  bool wallet_unlocked = false;
  KeptPassword wallet_password;  // the store's password from a successful unlock
  TradeWorkerSlot trade_worker;
  // What a confirmed trade and the route view's c run in the worker slot; unset: the
  // application's own workers (tui/trade/trade_workers.hpp). Tests give bodies they can hold.
  std::function<void(UiState&)> trade_body;
  std::function<void(UiState&)> route_body;
  bool show_empty_pools = false;  // the Pools list also shows empty pools
  // Rows of a list of tens of thousands of pools: wider than 16 bits.
  uint32_t pools_selected = 0;  // the Pools list's selected row, kept inside the list when drawn
  uint32_t pools_scroll = 0;    // the Pools list's first shown row
  std::array<PanelRect, kPanelSlots> panel_rects{};  // where each panel was drawn last frame
  std::array<uint8_t, kPanelSlots> rect_kinds{};     // the panel kind of each rectangle
  uint8_t rect_count = 0;
  SelectedPool selected_pool;
  TuiSettings settings;
  // Indexed by panel kind: Stats, Pools, Wallet and Events start visible.
  std::array<bool, kPanelSlots> panel_visible{true, true, false, true, true};
  uint8_t focus = 0;  // position in the visible list, tab order
  uint8_t defi_tab = 0;
  uint8_t ai_mode = 0;
  bool unlock_prompt_open = false;
  Signer signer;
  bool has_signer = false;
  uint8_t zoom_kind = 0;  // the maximised panel
  bool zoomed = false;
  bool split = false;
  bool split_horizontal = false;  // top and bottom; else left and right
  Overlays overlays;
};

// Now on the clock keys are stamped with (KeyPress::read_ms): when a question is put.
inline int64_t ui_input_now_ms(const UiState& ui) {
  return ui.app != nullptr ? ui.app->seams.steady_ms() : Seams{}.steady_ms();
}

}  // namespace vmr::tui
