// A terminal-application state filled with every kind of protocol account, for the panel, advisor
// and loader tests: the account bytes come from account_fixtures and go through the same decoders
// and the same pool map as the live application's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "support/account_fixtures.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::testing {

// Addresses of the fixture's accounts.
struct TuiFixtureKeys {
  // Pools: SOL/USDC stable, an unknown pair volatile, an empty volatile pool, USDT/USDC stable
  // with the largest TVL.
  static Pubkey pool_sol_usdc() { return fixture_key(0x90); }
  static Pubkey pool_unknown() { return fixture_key(0x91); }
  static Pubkey pool_empty() { return fixture_key(0x92); }
  static Pubkey pool_usdt_usdc() { return fixture_key(0x93); }
  static Pubkey unknown_mint0() { return fixture_key(0x9A); }
  static Pubkey unknown_mint1() { return fixture_key(0x9B); }
  static Pubkey wallet() { return fixture_key(0xEE); }
  static Pubkey vpool_global() { return fixture_key(0xA0); }
};

// One protocol account of the fixture, as the chain holds it.
struct TuiFixtureAccount {
  Pubkey address;
  std::vector<uint8_t> data;
};

// Every protocol account of the fixture: 4 pools, 2 farms, 2 ML brains, 2 order books, 3
// proposals, 2 lotteries, 2 CL pools, 2 CL positions, 2 migrations and the virtual-pool account
// with 3 slots (active, graduated, free).
std::vector<TuiFixtureAccount> tui_fixture_accounts();

// A state (network localhost) holding every fixture account in its list, the wallet
// TuiFixtureKeys::wallet() with 2.5 SOL and two token balances (USDC, and an unknown mint with
// 6 decimals), three event-log lines, the loading flag clear and the connection up.
std::unique_ptr<tui::AppState> filled_tui_state();

// Stores `info` in the state's pool map: its fields through pool_map_store, which works out the TVL
// from the balances (the record's own tvl is not read), then its labels, decimals and time.
void tui_store_pool_info(tui::AppState& state, const tui::PoolInfo& info);

// The advisor's chat log, oldest first, as "role/tag/turn: text" lines; continuations are marked
// with "+" after the turn.
std::vector<std::string> chat_transcript(tui::AppState& state);

}  // namespace vmr::testing
