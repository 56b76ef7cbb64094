/*
 * Builds one fixed set of protocol accounts as raw bytes and turns it into a filled application
 * state. The account list is made first, with addresses that later accounts refer back to; the
 * fill then walks it, picks a decoder by the first eight bytes of each account and puts the result
 * in the matching part of the state under the state lock. Wallet, balance and connection fields
 * are set directly, since no account carries them. Two further helpers work on an existing state,
 * one storing a pool with chosen labels and one reading the chat log back as text.
 */
#include "support/tui_state_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include "core/accounts/pool_account.hpp"
#include "core/known_tokens.hpp"
#include "support/account_fixtures.hpp"

namespace vmr::testing {

namespace {

using tui::AppState;
using tui::StateLock;
using tui::TokenBalance;

// An unknown symbol is recorded as a failure but does not stop the test, so the lookup result is
// tested again before it is dereferenced. A mint that does not parse gives a default key.
Pubkey tui_fixture_mint(std::string_view symbol) {
  auto token = find_known_token_by_symbol(symbol);
  EXPECT_TRUE(token) << symbol;
  auto key = pubkey_from_base58(token ? token->mint : "");
  return key ? *key : Pubkey{};
}

TuiFixtureAccount tui_fixture_account(const Pubkey& address, const AccountBuilder& b) {
  return {address, b.bytes()};
}

// The value of a decoder's result; a refusal fails the test.
template <class T>
T tui_fixture_decoded(const Result<T>& r) {
  // The message is evaluated only when the expectation fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(r.has_value()) << error_name(r.error());
  // A refused account still yields a default value, so the fill runs on and the remaining accounts
  // are checked too.
  return r ? *r : T{};
}

// Appends at the current count, so the caller holds the state lock and leaves room for one more
// entry.
void tui_fixture_put_balance(AppState& state, const Pubkey& mint, uint64_t amount,
                             uint8_t decimals) {
  const tui::MintLabel label = tui::mint_label(mint);
  TokenBalance& b = state.token_balances[state.token_balance_count++];
  b.amount = amount;
  b.mint = mint;
  // The decimals of a known mint win over the argument, which counts only for unknown mints:
  // 42'000'000 with 6 decimals stands for 42 tokens.
  b.decimals = label.known ? label.decimals : decimals;
  b.symbol = label.symbol;
  b.symbol_len = label.symbol_len;
}

}  // namespace

std::vector<TuiFixtureAccount> tui_fixture_accounts() {
  using K = TuiFixtureKeys;
  const Pubkey sol = tui_fixture_mint("SOL");
  const Pubkey usdc = tui_fixture_mint("USDC");
  const Pubkey usdt = tui_fixture_mint("USDT");
  std::vector<TuiFixtureAccount> out;

  PoolFields stable;
  stable.mint0 = sol;
  stable.mint1 = usdc;
  stable.amp = 100;
  // Raw units: 5 SOL at 9 decimals against 7'000 USDC at 6.
  stable.balance0 = 5'000'000'000;
  stable.balance1 = 7'000'000'000;
  stable.trade_count = 250;
  out.push_back(tui_fixture_account(K::pool_sol_usdc(), pool_account(stable)));
  PoolFields unknown;
  unknown.mint0 = K::unknown_mint0();
  unknown.mint1 = K::unknown_mint1();
  unknown.amp = 1;
  unknown.balance0 = 1'000'000'000;
  unknown.balance1 = 1'000'000'000;
  unknown.fee_bps = 30;
  out.push_back(tui_fixture_account(K::pool_unknown(), pool_account(unknown)));
  // A copy of the unknown pool, so mint0, the amp of 1 and the 30 bps fee carry over; changing
  // those above changes this pool too.
  PoolFields empty = unknown;
  empty.mint1 = usdc;
  empty.balance0 = 0;
  empty.balance1 = 0;
  empty.trade_count = 0;
  out.push_back(tui_fixture_account(K::pool_empty(), pool_account(empty)));
  // Keeps USDC as mint1 and the amp of the SOL pool. Both sides have 6 decimals, so this is 90'000
  // USDT against 80'000 USDC, which makes it the largest pool.
  PoolFields big = stable;
  big.mint0 = usdt;
  big.balance0 = 90'000'000'000;
  big.balance1 = 80'000'000'000;
  out.push_back(tui_fixture_account(K::pool_usdt_usdc(), pool_account(big)));

  FarmFields farm;
  farm.pool = K::pool_sol_usdc();
  out.push_back(tui_fixture_account(fixture_key(0xB0), farm_account(farm)));
  // The same struct is reused for the second account, so each field not set again keeps its
  // earlier value. The sections below work the same way.
  farm.pool = K::pool_usdt_usdc();
  farm.start_time = 0;  // not started
  out.push_back(tui_fixture_account(fixture_key(0xB1), farm_account(farm)));

  MlFields brain;
  brain.pool = K::pool_sol_usdc();
  out.push_back(tui_fixture_account(fixture_key(0xB2), ml_brain_account(brain)));
  brain.pool = K::pool_unknown();
  brain.is_stable = 0;
  brain.enabled = 0;
  brain.last_action = 1;
  out.push_back(tui_fixture_account(fixture_key(0xB3), ml_brain_account(brain)));

  OrderFields buy{.price = 990'000, .amount = 500, .side = 0};
  OrderFields sell{.price = 1'010'000, .amount = 300, .side = 1};
  // Priced above the other sell, so the lowest sell is 1'010'000 and the gap to the buy is 20'000
  // whether or not this order is counted.
  OrderFields expired{.price = 1'200'000, .amount = 100, .expiry = 1, .side = 1};
  out.push_back(tui_fixture_account(fixture_key(0xB4), orderbook_account(3, {buy, sell, expired})));
  out.push_back(tui_fixture_account(fixture_key(0xB5), orderbook_account(0, {})));

  GovFields proposal;
  proposal.pool = K::pool_sol_usdc();
  out.push_back(tui_fixture_account(fixture_key(0xB6), gov_proposal_account(proposal)));
  proposal.proposal_type = 2;
  proposal.status = 1;  // passed
  out.push_back(tui_fixture_account(fixture_key(0xB7), gov_proposal_account(proposal)));
  proposal.proposal_type = 4;
  proposal.status = 3;  // executed
  out.push_back(tui_fixture_account(fixture_key(0xB8), gov_proposal_account(proposal)));

  LotteryExtFields lottery;
  lottery.pool = K::pool_sol_usdc();
  out.push_back(tui_fixture_account(fixture_key(0xB9), lottery_ext_account(lottery)));
  lottery.drawn = 1;
  lottery.claimed = 1;
  out.push_back(tui_fixture_account(fixture_key(0xBA), lottery_ext_account(lottery)));

  ClPoolFields cl;
  cl.base_pool = K::pool_sol_usdc();
  out.push_back(tui_fixture_account(fixture_key(0xBB), cl_pool_account(cl)));
  cl.base_pool = K::pool_usdt_usdc();
  cl.current_tick = -20;
  out.push_back(tui_fixture_account(fixture_key(0xBC), cl_pool_account(cl)));
  ClPositionFields position;
  position.owner = K::wallet();
  // Must stay the address given to the first CL pool above, or the position points at no pool of
  // the fixture.
  position.cl_pool = fixture_key(0xBB);
  position.tick_lower = -100;
  position.tick_upper = 100;
  out.push_back(tui_fixture_account(fixture_key(0xBD), cl_position_account(position)));
  position.cl_pool = fixture_key(0xBC);
  // The range -100 to 100 carries over and contains this pool's tick of -20, so the position is in
  // range yet holds nothing.
  position.liquidity = 0;
  out.push_back(tui_fixture_account(fixture_key(0xBE), cl_position_account(position)));

  MigrationFields migration;
  out.push_back(tui_fixture_account(fixture_key(0xC0), migration_pool_account(migration)));
  migration.migration_type = 12;
  migration.flags = 0x7F;
  migration.paused = 1;
  migration.name = "Second migration";
  out.push_back(tui_fixture_account(fixture_key(0xC1), migration_pool_account(migration)));

  VpoolSlotFields active;
  VpoolSlotFields graduated;
  graduated.status = 2;
  graduated.pool_id = 2;
  graduated.name = "Graduate";
  graduated.symbol = "GRAD";
  graduated.graduated_at = 1'700'100'000;
  graduated.real_pool = K::pool_sol_usdc();
  // The active slot is left at the builder's defaults, so a free one has to clear status, id and
  // names explicitly.
  VpoolSlotFields free_slot;
  free_slot.status = 0;
  free_slot.pool_id = 0;
  free_slot.name = "";
  free_slot.symbol = "";
  VpoolHeaderFields header;
  // Has to match the number of slots listed below, because the fill reads slots 0 to total_slots -
  // 1.
  header.total_slots = 3;
  out.push_back(tui_fixture_account(K::vpool_global(),
                                    vpool_global_account(header, {active, graduated, free_slot})));
  return out;
}

std::unique_ptr<AppState> filled_tui_state() {
  auto state = tui::tui_new_state(tui::Network::Localhost);
  AppState& s = *state;
  const std::vector<TuiFixtureAccount> accounts = tui_fixture_accounts();
  {
    // Held for the whole fill. The block ends before the tui_log calls, which take the state and
    // not the lock.
    StateLock held(s);
    for (const TuiFixtureAccount& a : accounts) {
      const std::span<const uint8_t> data(a.data);
      // A view into the account's own bytes, not a copy; each account must hold at least eight.
      const std::string_view magic(reinterpret_cast<const char*>(a.data.data()), 8);
      if (magic == "POOLSWAP") {
        // Pools go in as raw bytes through the map's own upsert, while most other kinds are
        // decoded here and pushed to a list.
        EXPECT_TRUE(tui::pool_map_upsert(held, s.pool_map, a.address, data));
      } else if (magic == "FARMSWAP") {
        s.farms.push(a.address, tui_fixture_decoded(parse_farm_account(data)));
      } else if (magic == "MLBRAIN!") {
        s.ml_brains.push(a.address, tui_fixture_decoded(parse_ml_brain_account(data)));
      } else if (magic == "ORDERBOK") {
        s.orderbooks.push(a.address, tui_fixture_decoded(parse_orderbook_account(data)));
      } else if (magic == "GOVPROP!") {
        s.proposals.push(a.address, tui_fixture_decoded(parse_gov_proposal_account(data)));
      } else if (magic == "!YRETTOL") {
        // The literal follows the byte order in the account data, so it must be kept exactly as
        // spelled.
        s.lotteries.push(a.address, tui_fixture_decoded(parse_lottery_account_ext(data)));
      } else if (magic == "CLPOOL!!") {
        s.cl_pools.push(a.address, tui_fixture_decoded(parse_cl_pool_account(data)));
      } else if (magic == "CLPOSIT!") {
        s.cl_positions.push(a.address, tui_fixture_decoded(parse_cl_position_account(data)));
      } else if (magic == "MIGPOOL!") {
        s.migrations.push(a.address, tui_fixture_decoded(parse_migration_pool_account(data)));
      } else if (magic == "GPVOOLS!") {
        // The header is decoded first because its total_slots bounds the loop, together with the
        // capacity kVpoolSlots.
        s.vpools.global = tui_fixture_decoded(parse_vpool_global_account(data));
        s.vpools.loaded = true;
        for (uint32_t i = 0; i < s.vpools.global.total_slots && i < tui::kVpoolSlots; ++i) {
          s.vpools.slots[i] = {tui_fixture_decoded(parse_vpool_slot(data, vpool_slot_offset(i))),
                               true};
          s.vpools.slot_count = i + 1;
        }
      } else {
        ADD_FAILURE() << "fixture account of no known kind: " << magic;
      }
    }

    s.wallet_key = TuiFixtureKeys::wallet();
    s.has_wallet = true;
    // Derived from wallet_key, so the key has to be set before this.
    s.wallet_address.assign(to_base58(s.wallet_key));
    s.sol_balance = 2'500'000'000;
    tui_fixture_put_balance(s, tui_fixture_mint("USDC"), 12'345'678, 6);
    tui_fixture_put_balance(s, TuiFixtureKeys::unknown_mint0(), 42'000'000, 6);
    s.sol_read = tui::BalanceRead::Read;
    s.tokens_read = tui::BalanceRead::Read;
    s.loading = false;
    s.reachable = true;
    s.current_slot = 123'456;
    s.last_contact = 1'700'000'000;
  }
  tui::tui_log(s, tui::kLogInfo, "Loaded 4 pools");
  tui::tui_log(s, tui::kLogWarning, "Failed to fetch token accounts");
  tui::tui_log(s, tui::kLogError, "Failed to load pools");
  return state;
}

void tui_store_pool_info(AppState& state, const tui::PoolInfo& info) {
  StateLock held(state);
  // A failed ASSERT returns from this helper only; the calling test carries on unless it checks
  // for the failure.
  ASSERT_TRUE(tui::pool_map_store(held, state.pool_map, info.address, info.pool));
  tui::PoolInfo* stored = state.pool_map.entries.find(info.address);
  ASSERT_NE(stored, nullptr);
  // Set after the store, which is handed only the address and the pool, so these values replace
  // whatever the entry held.
  stored->symbol0 = info.symbol0;
  stored->symbol1 = info.symbol1;
  stored->symbol0_len = info.symbol0_len;
  stored->symbol1_len = info.symbol1_len;
  stored->decimals0 = info.decimals0;
  stored->decimals1 = info.decimals1;
  stored->updated_at = info.updated_at;
}

std::vector<std::string> chat_transcript(AppState& state) {
  std::array<tui::ChatMessage, tui::kChatMessages> log;
  StateLock held(state);
  // Only the first n entries of the local array are filled, hence the bound of the loop below.
  const size_t n = tui::tui_copy_chat_history(held, state, log);
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i) {
    const tui::ChatMessage& m = log[i];
    lines.push_back(
        fmt::format("{}/{}/{}{}: {}", m.role, m.tag, m.turn, m.continuation ? "+" : "", m.view()));
  }
  return lines;
}

}  // namespace vmr::testing
