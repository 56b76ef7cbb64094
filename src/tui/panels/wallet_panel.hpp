// The Wallet panel: the signing wallet and the wallet store in six sub-tabs.
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/term/screen.hpp"

namespace vmr {
struct WalletStore;
}

namespace vmr::tui {

// The Wallet panel's sub-tabs.
inline constexpr uint8_t kWalletSubTabs = 6;
enum class WalletTab : uint8_t {
  Balances = 0,
  Send = 1,
  Staking = 2,
  Activity = 3,
  Portfolio = 4,
  Bundle = 5
};

// The prompt fields the Wallet panel types into (WalletPanel::field).
inline constexpr uint8_t kWalletFieldNone = 0;
inline constexpr uint8_t kWalletFieldLabel = 1;
inline constexpr uint8_t kWalletFieldAmount = 2;
inline constexpr uint8_t kWalletFieldRecipient = 3;
inline constexpr uint8_t kWalletFieldMnemonic = 4;
inline constexpr uint8_t kWalletFieldPath = 5;
inline constexpr uint8_t kWalletFieldPassword = 6;

// Lamports a maximum send leaves behind for rent and the fee.
inline constexpr uint64_t kSendReserveLamports = 895'880;

// What the Wallet panel shows without a wallet to show, and for a balance that was not read.
inline constexpr std::string_view kNoSignerText =
    "no signer: pass -k, or unlock the wallet store (c) and pick a wallet";
inline constexpr std::string_view kBalanceNotRead = "Balance could not be read";

class StateLock;
struct AppState;
struct PanelViews;

// The sub-tab's name: "Balances", "Send", "Staking", "Activity", "Portfolio", "Bundle".
std::string_view wallet_tab_name(uint8_t tab);

// Draws under the state lock: the tab row, the copy and transfer feedback, the sub-tab and the
// status message; a window under 5 x 30 shows only the address, the SOL balance and the sub-tab.
// `store` is the unlocked wallet store, or null.
void draw_wallet_panel(const StateLock& held, const Window& win, const AppState& state,
                       PanelViews& views, const WalletStore* store);

}  // namespace vmr::tui
