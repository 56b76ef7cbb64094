/*
 * These tests compare account lists and instruction bytes with expectations written out by hand,
 * and also cover the derived addresses, curve quotes and fee candidates that feed them. Lists are
 * checked position by position through expect_list, with a different fixture key for each role so
 * that swapped accounts show up. Programs are encoded by vm_data and compared as hex, which pins
 * the order of operations and operands. The shared keys in kKeys and the rows in head_rows
 * describe the same accounts and must change together.
 */
#include "trading/pump/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"
#include "trading/pump/accounts.hpp"

namespace vmr {
namespace {

using testing::fixture_key;
using testing::le_hex;

// Keys and flags as the layout tables write them.
struct AccountRow {
  Pubkey key;
  const char* flags;  // "r", "w", "sw"
};

// Also yields "s" for a signer that is not writable, which the live vector test expects at
// position 7.
std::string flags_of(const AccountMeta& m) {
  if (m.is_signer) return m.is_writable ? "sw" : "s";
  return m.is_writable ? "w" : "r";
}

// A wrong size ends this helper but not the calling test, so callers that index the list
// afterwards assert its size themselves. Keys are compared as base58 to make a failure readable.
void expect_list(const PumpAccountList& list, const std::vector<AccountRow>& rows) {
  ASSERT_EQ(list.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(to_base58(list[i].pubkey), to_base58(rows[i].key));
    EXPECT_EQ(flags_of(list[i]), rows[i].flags);
  }
}

// The token program is Token-2022 rather than the classic one, so a list that ignored the mint's
// owner and used the classic program would fail.
const PumpTradeKeys kKeys{.fee_recipient = fixture_key(0x01),
                          .mint = fixture_key(0x02),
                          .bonding_curve = fixture_key(0x03),
                          .associated_bonding_curve = fixture_key(0x04),
                          .user_token_account = fixture_key(0x05),
                          .user = fixture_key(0x06),
                          .token_program = kToken2022ProgramId};

// Written out separately from the code under test, so a change of order there is noticed. Keys 1
// to 6 are the first six members of kKeys.
std::vector<AccountRow> head_rows() {
  return {{kPumpGlobalAccount, "r"}, {fixture_key(1), "w"},  {fixture_key(2), "r"},
          {fixture_key(3), "w"},     {fixture_key(4), "w"},  {fixture_key(5), "w"},
          {fixture_key(6), "sw"},    {kSystemProgramId, "r"}};
}

// An encoding failure becomes text that matches no hex, so the comparison fails with a readable
// reason instead of dereferencing an empty result.
std::string vm_data(const StrategyProgram& p) {
  const auto data = build_strategy_ix_data(p);
  return data ? hex_encode(data->data()) : std::string("(too large)");
}

// Addresses computed once with getProgramDerivedAddress of @solana/kit.
TEST(PumpAddresses, DeriveUnderPumpFun) {
  EXPECT_EQ(to_base58(*pump_bonding_curve(fixture_key(0x71))),
            "E7kA34J5bScpbwQqkijoGZF8GRSiRmWAgYjEH7uNKx3B");
  // Same mint as above but another address, so the two curve accounts cannot share their seeds.
  EXPECT_EQ(to_base58(*pump_bonding_curve_v2(fixture_key(0x71))),
            "Apv6UtddeS5NM4NZhqYsRgZW26teBeE6aJwpEaBcaKkM");
  EXPECT_EQ(to_base58(*pump_creator_vault(fixture_key(0x72))),
            "CaSNJk8TTNFwGPpij4ZsGT3RNCRohxhJ4Xdy5bN4tCaL");
  EXPECT_EQ(to_base58(*pump_user_volume_accumulator(fixture_key(0x73))),
            "GNEmeMJAVb5Bcn7gHtPkx9USLm5GgpGQ9UXQmoXXatX");
}

TEST(PumpQuote, BuyAndSellArithmetic) {
  // The output is what leaves the token reserve once the remainder is rounded down:
  // 1,073,000,000,000,000 * 30 / 31 gives 1,038,387,096,774,193, which leaves 34,612,903,225,807.
  // Dividing for the output directly would floor to one token less. The product of the reserves is
  // about 3.2e25, beyond 64 bits, so the quote needs wider arithmetic.
  const PumpCurveQuote q =
      pump_buy_quote_from_reserves(1'073'000'000'000'000, 30'000'000'000, 1'000'000'000);
  // out = 34,612,903,225,807 tokens; 95 % of it, and the lamports plus half.
  EXPECT_EQ(q.min_tokens, 32'882'258'064'516u);
  // One SOL is 1,000,000,000 lamports, and half as much again is the most the buy may cost.
  EXPECT_EQ(q.max_sol_cost, 1'500'000'000u);
  EXPECT_EQ(q.virtual_token_reserves, 1'073'000'000'000'000u);
  EXPECT_EQ(q.virtual_sol_reserves, 30'000'000'000u);
  EXPECT_EQ(q.tokens_out, 34'612'903'225'807u);
  // An output of one token keeps a minimum of 1 where its 95 % would be 0.
  struct Row {
    uint64_t vt, vs, lamports, tokens_out, min_tokens;
  };
  // In the last row 100 * 100 / 200 = 50 tokens stay, 50 come out, and 95 % of them is 47.5,
  // rounded down to 47.
  for (const Row& row :
       {Row{10, 30'000'000'000, 1, 1, 1}, Row{100, 100, 1, 1, 1}, Row{100, 100, 100, 50, 47}}) {
    // The sum differs for each row and so names the one that fails.
    SCOPED_TRACE(row.vt * 1000 + row.lamports);
    const PumpCurveQuote tiny = pump_buy_quote_from_reserves(row.vt, row.vs, row.lamports);
    EXPECT_EQ(tiny.tokens_out, row.tokens_out);
    EXPECT_EQ(tiny.min_tokens, row.min_tokens);
  }

  // A sell of t tokens: floor(floor(t vs / (vt + t)) 99 / 100), the complete flag not looked at.
  const auto curve =
      testing::AccountBuilder(49).u64(8, 1'000'000).u64(16, 2'000'000).u8(48, 1).bytes();
  // 1,000,000 * 2,000,000 / (1,000,000 + 1,000,000) = 1,000,000, and 99 % of that is 990,000. The
  // flag at byte 48 is set and changes nothing.
  EXPECT_EQ(pump_sell_quote_from_data(curve, 1'000'000), 990'000u);
  // Selling nothing gives no quote rather than a quote of 0.
  EXPECT_EQ(pump_sell_quote_from_data(curve, 0), std::nullopt);
  // The SOL reserve takes bytes 16..23, so 24 bytes are the least that can be read.
  EXPECT_EQ(pump_sell_quote_from_data(std::span(curve).first(23), 5), std::nullopt);
  // Long enough for both reserves, but only the one at 16 is set; without tokens in the curve
  // there is no quote.
  const auto empty = testing::AccountBuilder(24).u64(16, 5).bytes();
  EXPECT_EQ(pump_sell_quote_from_data(empty, 5), std::nullopt);
}

TEST(PumpBuyAccounts, TwelveSeventeenOrEighteen) {
  const Pubkey cv = fixture_key(0x10), uva = fixture_key(0x11), v2 = fixture_key(0x12),
               f17 = fixture_key(0x13);
  // The two amounts differ so that exchanging them anywhere in the program changes the bytes.
  const PumpCurveQuote quote{.min_tokens = 777, .max_sol_cost = 1'500};
  struct Case {
    const char* name;
    std::optional<PumpBuyVault> vault;
    size_t count;
    // The hex of twice the count: 24 = 0x18, 34 = 0x22, 36 = 0x24.
    const char* dir;
  };
  const std::vector<Case> cases = {
      {"no creator vault: the rent sysvar at 9", std::nullopt, 12, "18"},
      {"a vault without --f17", PumpBuyVault{cv, uva, v2, std::nullopt}, 17, "22"},
      {"a vault with --f17", PumpBuyVault{cv, uva, v2, f17}, 18, "24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PumpAccountList list = pump_buy_accounts(kKeys, c.vault);
    std::vector<AccountRow> rows = head_rows();
    rows.push_back({kToken2022ProgramId, "r"});
    // Position 9 changes both key and flag: the vault is writable, the rent sysvar is not.
    rows.push_back(c.vault ? AccountRow{cv, "w"} : AccountRow{kRentSysvarId, "r"});
    rows.push_back({kPumpFixedAccountC, "r"});
    rows.push_back({kPumpProgramId, "r"});
    if (c.vault) {
      rows.insert(rows.end(), {{kPumpGlobalVolumeAccumulator, "w"},
                               {uva, "w"},
                               {kPumpFeeConfig, "r"},
                               {kPumpFeeProgram, "r"},
                               {v2, "r"}});
      if (c.vault->f17) rows.push_back({f17, "w"});
    }
    expect_list(list, rows);
    // The rows above are built by conditions like those of the code, so the count is stated
    // independently.
    ASSERT_EQ(list.size(), c.count);
    // 51 bytes: SET max_sol_cost; STORE 2; SET min_tokens; EXT_SWAP dex 1, dir 2n, 0, 1, 2.
    EXPECT_EQ(vm_data(pump_vm_buy_program(quote, list.size())),
              "0000636578657472" + le_hex(777) + le_hex(1'500) + "04" + "20" + le_hex(1'500) +
                  "1002" + "20" + le_hex(777) + "d001" + c.dir + "000102");
  }
}

TEST(PumpSellAccounts, FixedSeventeenAndTheirPrograms) {
  const Pubkey cv = fixture_key(0x10), f14 = fixture_key(0x14), f15 = fixture_key(0x15);
  const PumpAccountList list = pump_sell_accounts(kKeys, cv, f14, f15);
  std::vector<AccountRow> rows = head_rows();
  // The creator vault stands at 8 and the token program at 9, exchanged compared with a buy.
  rows.insert(rows.end(), {{cv, "w"},
                           {kToken2022ProgramId, "r"},
                           {kPumpFixedAccountC, "r"},
                           {kPumpProgramId, "r"},
                           {kPumpFeeConfig, "r"},
                           {kPumpFeeProgram, "r"},
                           {kPumpFixedSellAccountS, "w"},
                           {f14, "r"},
                           {f15, "w"}});
  expect_list(list, rows);
  // The VM sell: SET min_sol_out; STORE 2; SET amount; EXT_SWAP dir 2n+1 (35 = 0x23), the floor
  // in the header's min_out too.
  EXPECT_EQ(vm_data(pump_vm_sell_program(4'242, 99, list.size())),
            "0000636578657472" + le_hex(4'242) + le_hex(99) + "04" + "20" + le_hex(99) + "1002" +
                "20" + le_hex(4'242) + "d00123000102");

  Instruction sell;
  build_pump_direct_sell_ix(sell, list, 4'242, 99);
  EXPECT_EQ(sell.program_id, kPumpProgramId);
  EXPECT_EQ(sell.account_count, 17u);
  // The tag constant is stored as a little-endian number, so its bytes appear here in wire order.
  EXPECT_EQ(hex_encode(sell.bytes()), "33e685a4017f83ad" + le_hex(4'242) + le_hex(99));
  Instruction buy;
  // The short list without a vault goes through the direct route unchanged, with neither padding
  // nor a fixed count.
  build_pump_direct_buy_ix(buy, pump_buy_accounts(kKeys, std::nullopt), 777, 1'500);
  EXPECT_EQ(buy.account_count, 12u);
  EXPECT_EQ(hex_encode(buy.bytes()), "66063d1201daebea" + le_hex(777) + le_hex(1'500));
  Instruction vm;
  // The 17 given to the program is the size of `list`. The program id is a fixture key, which
  // shows that the VM route calls the program it is given and not PumpFun itself.
  build_pump_vm_ix(vm, fixture_key(0x99), list,
                   *build_strategy_ix_data(pump_vm_sell_program(1, 1, 17)));
  EXPECT_EQ(vm.program_id, fixture_key(0x99));
  EXPECT_EQ(vm.account_count, 17u);
  EXPECT_EQ(vm.data_len, 51u);
}

TEST(PumpScalpAccounts, BuyOfEighteenThenTheFirstSixAgain) {
  const Pubkey cv = fixture_key(0x10), uva = fixture_key(0x11), f16 = fixture_key(0x16),
               f17 = fixture_key(0x17);
  const PumpAccountList list = pump_scalp_accounts(kKeys, cv, uva, f16, f17);
  // Must hold before the indexing below, which reaches position 23.
  ASSERT_EQ(list.size(), kPumpScalpAccounts);
  EXPECT_EQ(list[9], AccountMeta::writable(cv));
  EXPECT_EQ(list[13], AccountMeta::writable(uva));
  // An ordinary buy has this position read-only; comparing whole metas checks the flag along with
  // the key.
  EXPECT_EQ(list[16], AccountMeta::writable(f16));
  EXPECT_EQ(list[17], AccountMeta::writable(f17));
  // The repeated accounts keep their flags too, not just their keys.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list[18 + i], list[i]) << i;
  const StrategyProgram scalp =
      pump_vm_scalp_program(PumpCurveQuote{.min_tokens = 5, .max_sol_cost = 9});
  // SET, STORE, SET and two swaps.
  EXPECT_EQ(scalp.n_ops, 5);
  // The first swap is the plain buy of 18 accounts. The second has dir 0x21, slot 0x12 = 18 and
  // registers 0 and 1.
  EXPECT_EQ(vm_data(scalp), "0000636578657472" + le_hex(5) + le_hex(9) + "05" + "20" + le_hex(9) +
                                "1002" + "20" + le_hex(5) + "d00124000102" + "d00121120001");
  // One more swap of 6 bytes on top of the 51 of a single trade.
  EXPECT_EQ(build_strategy_ix_data(scalp)->len, 57u);
}

TEST(PumpLiveVector, TheUserTakesTheSellersPlaces) {
  const Pubkey seller = fixture_key(0x50), seller_uva = fixture_key(0x51),
               user_uva = fixture_key(0x52), other = fixture_key(0x53);
  // The key at position 6 is deliberately not the seller's, so the test tells replacement by place
  // from replacement by key, which position 7 covers.
  const std::vector<std::string> accounts = {
      to_base58(kPumpGlobalAccount),
      to_base58(fixture_key(0x60)),
      to_base58(kKeys.mint),
      to_base58(kKeys.bonding_curve),
      to_base58(kKeys.associated_bonding_curve),
      to_base58(fixture_key(0x61)),  // the seller's token account
      to_base58(fixture_key(0x62)),  // position 6: whoever stands there
      to_base58(seller),
      to_base58(seller_uva),
      to_base58(other)};
  // Nine flags for ten accounts: the last account has none and must come out read-only.
  const std::vector<bool> writable = {false, true, false, true, true, true, true, false, true};
  // The struct holds a span over `accounts`, so the vector has to outlive its use; the changed
  // copy further down is a named variable for the same reason.
  PumpLiveVector live{.seller = seller,
                      .accounts = accounts,
                      .writable = writable,
                      .volume_accumulators = std::pair(seller_uva, user_uva)};
  auto list = pump_live_sell_accounts(kKeys, live);
  ASSERT_TRUE(list.has_value());
  expect_list(*list, {{kPumpGlobalAccount, "r"},
                      {fixture_key(0x60), "w"},
                      {kKeys.mint, "r"},
                      {kKeys.bonding_curve, "w"},
                      {kKeys.associated_bonding_curve, "w"},
                      {kKeys.user_token_account, "w"},
                      {kKeys.user, "sw"},
                      {kKeys.user, "s"},
                      {user_uva, "w"},
                      {other, "r"}});  // past the flags: read-only
  EXPECT_TRUE(pump_live_vector_matches(*list, kKeys));
  // Only the mint differs while both curve accounts still agree, so one mismatch must be enough.
  PumpTradeKeys other_mint = kKeys;
  other_mint.mint = fixture_key(0x70);
  EXPECT_FALSE(pump_live_vector_matches(*list, other_mint));

  // Without both accumulators the seller's stays; a key that does not decode ends it.
  live.volume_accumulators.reset();
  list = pump_live_sell_accounts(kKeys, live);
  ASSERT_TRUE(list.has_value());
  // The account is passed on as the seller's own, and no error is raised for the lack of a pair.
  EXPECT_EQ((*list)[8].pubkey, seller_uva);
  std::vector<std::string> bad = accounts;
  // Position 3 is never replaced, so its text is really needed.
  bad[3] = "not-a-key";
  live.accounts = bad;
  EXPECT_EQ(pump_live_sell_accounts(kKeys, live).error(), Error::InvalidAddress);
}

TEST(PumpFeeCandidates, WindowsThenTextThenBuiltInsUpToForty) {
  const Pubkey a = fixture_key(0x21), b = fixture_key(0x22);
  const std::string extra_key = to_base58(fixture_key(0x23));
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> global;
    std::string extra;
    std::vector<std::string> first;  // the candidates before the built-ins
  };
  // Windows of 32 bytes start at byte 41. The first ends at 73 and fits in 100 bytes; the second
  // would end at 105, so it is taken only in the account of 105.
  const std::vector<Case> cases = {
      {"a global account of 100 bytes: one window",
       testing::AccountBuilder(100).key(41, a).key(73, b).bytes(),
       "",
       {to_base58(a)}},
      {"a zero key is skipped, the next window taken",
       testing::AccountBuilder(105).key(73, b).bytes(),
       "",
       {to_base58(b)}},
      {"no global account; short and empty pieces dropped, spaces trimmed",
       std::nullopt,
       " " + extra_key + " ,short,,",
       {extra_key}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept optional so that no account and an account with no usable keys stay distinct. The span
    // points into the row's own bytes, which live as long as `cases`.
    std::optional<std::span<const uint8_t>> global;
    if (c.global) global = std::span<const uint8_t>(*c.global);
    const auto got = pump_fee_candidates_from(global, c.extra);
    // The built-ins follow in full after the row's own candidates, so the size shows that nothing
    // else slipped in.
    ASSERT_EQ(got.size(), c.first.size() + kPumpBuiltInFeeRecipients.size());
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]);
    EXPECT_EQ(got[c.first.size()], kPumpBuiltInFeeRecipients[0]);
    EXPECT_EQ(got.back(), kPumpBuiltInFeeRecipients[7]);
  }

  // Twelve windows and a long --fee list stop at 40, before the built-ins.
  testing::AccountBuilder full(41 + 32 * 12);
  // Keys 0x80 to 0x8B fill the twelve windows, none of them zero, so none is skipped.
  for (size_t k = 0; k < 12; ++k)
    full.key(41 + 32 * k, fixture_key(static_cast<uint8_t>(0x80 + k)));
  std::string many;
  // The same key fifty times: repeats are not merged, otherwise the cap would never be reached.
  for (int i = 0; i < 50; ++i) many += extra_key + ",";
  const auto capped = pump_fee_candidates_from(std::span<const uint8_t>(full.bytes()), many);
  ASSERT_EQ(capped.size(), kPumpMaxFeeCandidates);
  // Index 11 is the last window, 0x80 + 11 = 0x8B. The text then supplies the remaining 40 - 12 =
  // 28 places, leaving no room for the built-ins.
  EXPECT_EQ(capped[11], to_base58(fixture_key(0x8B)));
  EXPECT_EQ(capped[12], extra_key);
  EXPECT_EQ(capped.back(), extra_key);
}

}  // namespace
}  // namespace vmr
