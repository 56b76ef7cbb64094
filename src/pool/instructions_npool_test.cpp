// N-token pool instructions: create, swap, add and remove liquidity, and the refusals of the
// list-sized builders.
#include <gtest/gtest.h>

#include <vector>

#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// The three key families start 16 apart, so lists of up to 16 entries take their seeds from
// separate ranges; the longest list here has ten. A vault put in a user account's slot therefore
// shows up as a mismatch.
Pubkey vault_key(size_t i) { return test_key(static_cast<uint8_t>(0x51 + i)); }
Pubkey user_token_key(size_t i) { return test_key(static_cast<uint8_t>(0x61 + i)); }
Pubkey mint_key(size_t i) { return test_key(static_cast<uint8_t>(0x71 + i)); }

// Taking the key function as a parameter lets one helper build vault, user account and mint lists.
// For n = 0 the result is empty.
std::vector<Pubkey> keys(size_t n, Pubkey (*key)(size_t)) {
  std::vector<Pubkey> out;
  for (size_t i = 0; i < n; ++i) out.push_back(key(i));
  return out;
}

// pool, vaults, LP mint, user token accounts, user LP, user, token program: 2n + 5 accounts.
std::vector<ExpectedAccount> liquidity_accounts(size_t n) {
  std::vector<ExpectedAccount> out{{kPool, "w"}};
  // Spelled out apart from the builder's own code, so that a changed order there is not mirrored
  // here.
  for (size_t i = 0; i < n; ++i) out.push_back({vault_key(i), "w"});
  out.push_back({kLpMint, "w"});
  for (size_t i = 0; i < n; ++i) out.push_back({user_token_key(i), "w"});
  out.insert(out.end(), {{kUserLp, "w"}, {kUser, "s"}, {kTokenProgram, "-"}});
  return out;
}

// The rows vary the token count, since a mistake in a list-sized layout may not show at just one
// size.
TEST(NPoolInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"create with three mints: amp, count, bump, rent",
       [](Instruction& ix) {
         // ASSERT_TRUE returns only from the lambda, which must be void for that reason. In the
         // data, amp 100 is 64, the count is 03, the bump 251 is FB and the rent 15144960 is
         // 0018E7, with the wider fields padded to eight bytes.
         ASSERT_TRUE(build_create_npool_ix(ix, kProgram, kPool, keys(3, mint_key), kPayer, kSystem,
                                           100, 251, 15144960)
                         .has_value());
       },
       {{kPool, "w"},
        {mint_key(0), "-"},
        {mint_key(1), "-"},
        {mint_key(2), "-"},
        {kPayer, "sw"},
        {kSystem, "-"}},
       "1B7CC7E5BC33C927640000000000000003FB0018E70000000000"},
      {"swap token 2 for token 0",
       [](Instruction& ix) {
         // Trading 2 for 0 puts the higher index first, so a builder that sorted the pair would
         // fail. The data shows 02 00, then 123456789 as 15CD5B07 and the minimum 1.
         build_swap_n_ix(ix, kProgram, kPool, vault_key(2), vault_key(0), user_token_key(2),
                         user_token_key(0), kUser, kTokenProgram, 2, 0, 123456789, 1);
       },
       {{kPool, "w"},
        {vault_key(2), "w"},
        {vault_key(0), "w"},
        {user_token_key(2), "w"},
        {user_token_key(0), "w"},
        {kUser, "s"},
        {kTokenProgram, "-"}},
       "F8E5D9B2C7E3A8F1020015CD5B07000000000100000000000000"},
      {"add liquidity, two tokens: 9 accounts, 32 bytes",
       [](Instruction& ix) {
         // The vector has a name because the builder takes a span, which owns nothing. The
         // temporaries from keys() are fine in the call, as they live until the full expression
         // ends.
         const std::vector<uint64_t> amounts{10, 20};
         ASSERT_TRUE(build_add_liquidity_n_ix(ix, kProgram, kPool, keys(2, vault_key), kLpMint,
                                              keys(2, user_token_key), kUserLp, kUser,
                                              kTokenProgram, amounts, 5)
                         .has_value());
       },
       liquidity_accounts(2), "F6E4B9D1C8A2F7E30A0000000000000014000000000000000500000000000000"},
      {"add liquidity, eight tokens: 21 accounts, 80 bytes",
       [](Instruction& ix) {
         // The largest accepted list. Rising amounts 1 to 8 followed by a minimum of 9 make a
         // dropped or swapped entry visible.
         const std::vector<uint64_t> amounts{1, 2, 3, 4, 5, 6, 7, 8};
         ASSERT_TRUE(build_add_liquidity_n_ix(ix, kProgram, kPool, keys(8, vault_key), kLpMint,
                                              keys(8, user_token_key), kUserLp, kUser,
                                              kTokenProgram, amounts, 9)
                         .has_value());
       },
       liquidity_accounts(8),
       "F6E4B9D1C8A2F7E3010000000000000002000000000000000300000000000000040000000000000005000000"
       "000000000600000000000000070000000000000008000000000000000900000000000000"},
      {"remove liquidity, three tokens: LP amount before the minimums",
       [](Instruction& ix) {
         // 77 is 4D and comes before the minimums 1, 2 and 3; the data is 8 + 8 + 3 * 8 = 40
         // bytes, with 2 * 3 + 5 = 11 accounts.
         const std::vector<uint64_t> mins{1, 2, 3};
         ASSERT_TRUE(build_remove_liquidity_n_ix(ix, kProgram, kPool, keys(3, vault_key), kLpMint,
                                                 keys(3, user_token_key), kUserLp, kUser,
                                                 kTokenProgram, 77, mins)
                         .has_value());
       },
       liquidity_accounts(3),
       "B4E1D9C7A5E2F8B34D00000000000000010000000000000002000000000000000300000000000000"},
  };
  run_ix_cases(cases);
}

// Tests both sides of each limit: 0 and 1, then the maximum and one more. An empty `want` means
// the call must succeed.
TEST(NPoolInstructions, CreateTakesOneToTwentyOneMints) {
  const struct {
    size_t mints;
    std::optional<Error> want;
  } cases[] = {
      {0, Error::NoMints},
      {1, std::nullopt},
      {kMaxCreateNPoolMints, std::nullopt},
      {kMaxCreateNPoolMints + 1, Error::TooManyInstructionAccounts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mints);
    // The list repeats one key, so this also shows that the builder accepts duplicate mints; only
    // the count matters to it.
    std::vector<Pubkey> mints(c.mints, test_key(0x77));
    // The zero counts expected after a refusal prove the reset only if the record does not start
    // out empty.
    Instruction ix = used_record();
    auto r = build_create_npool_ix(ix, kProgram, kPool, mints, kPayer, kSystem, 100, 255, 1);
    if (c.want) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.want);
      EXPECT_EQ(ix.account_count, 0u);
      EXPECT_EQ(ix.data_len, 0u);
    } else {
      ASSERT_TRUE(r.has_value());
      // Pool, payer and System program are the three accounts besides the mints.
      EXPECT_EQ(ix.account_count, c.mints + 3);
      // The size is the same for 1 and for 21 mints, because the mints travel as accounts and only
      // their count is in the data.
      EXPECT_EQ(ix.data_len, 26u);
      EXPECT_EQ(ix.data[16], c.mints);  // the token count byte
      EXPECT_TRUE(ix.check().has_value());
    }
  }
}

// The first three rows break the range; the last two have three vaults, which is in range, so only
// the comparison of list lengths can refuse them.
TEST(NPoolInstructions, LiquidityBuildersRefuseTokenListsOutsideTwoToEight) {
  const struct {
    const char* name;
    size_t vaults, user_tokens, amounts;
  } cases[] = {
      {"one token", 1, 1, 1},
      {"nine tokens", 9, 9, 9},
      {"ten tokens, more than the instruction could hold", 10, 10, 10},
      {"fewer user accounts than vaults", 3, 2, 3},
      {"more amounts than vaults", 3, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto vaults = keys(c.vaults, vault_key);
    const auto users = keys(c.user_tokens, user_token_key);
    // One vector serves as the amounts of the add and the minimums of the remove, so both builders
    // face the same three sizes.
    const std::vector<uint64_t> amounts(c.amounts, 1);

    Instruction add = used_record();
    auto r_add = build_add_liquidity_n_ix(add, kProgram, kPool, vaults, kLpMint, users, kUserLp,
                                          kUser, kTokenProgram, amounts, 0);
    ASSERT_FALSE(r_add.has_value());
    EXPECT_EQ(r_add.error(), Error::InvalidTokenCount);
    EXPECT_EQ(add.account_count, 0u);
    EXPECT_EQ(add.data_len, 0u);

    // A fresh record, so that the reset done by the add call cannot hide a missing one in the
    // remove builder.
    Instruction remove = used_record();
    auto r_remove = build_remove_liquidity_n_ix(remove, kProgram, kPool, vaults, kLpMint, users,
                                                kUserLp, kUser, kTokenProgram, 1, amounts);
    ASSERT_FALSE(r_remove.has_value());
    EXPECT_EQ(r_remove.error(), Error::InvalidTokenCount);
    EXPECT_EQ(remove.account_count, 0u);
    EXPECT_EQ(remove.data_len, 0u);
  }
}

}  // namespace
}  // namespace vmr::testing
