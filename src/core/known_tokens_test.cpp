/*
 * Checks the token table row by row, then the answers built on it. Look-ups by symbol, by mint
 * text and by decoded mint are compared with pinned rows and with each other, so a row reachable
 * one way but not another shows up. Local resolution is run on arguments that match, miss or fail
 * to decode, and mint judging runs on account bytes built by the fixtures, with no network. The
 * tests are independent of each other; the one piece of outside state is the stderr capture, which
 * the last test sets and has to clear again.
 */
#include "core/known_tokens.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/output.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::fixture_key;
using testing::spl_mint_account;
using testing::spl_token_account;

using testing::key;

TEST(KnownTokens, TableIsWellFormed) {
  auto table = known_tokens();
  ASSERT_EQ(table.size(), 73u);
  // The fixed positions pin the order as well as the content: a row inserted or moved before one
  // of these shifts it and fails here, even though every look-up would still work.
  EXPECT_EQ(table.front().symbol, "SOL");
  EXPECT_EQ(table[17].symbol, "TRUMP");
  EXPECT_EQ(table[23].symbol, "MELANIA");
  EXPECT_EQ(table.back().symbol, "devSOL");
  std::set<std::string_view> symbols, mints;
  for (const KnownToken& t : table) {
    SCOPED_TRACE(t.symbol);
    // Look-ups return the first match, so a second row with the same symbol or mint could never be
    // found. insert().second is false for such a repeat.
    EXPECT_TRUE(symbols.insert(t.symbol).second) << "duplicate symbol";
    EXPECT_TRUE(mints.insert(t.mint).second) << "duplicate mint";
    // Every row resolves: its mint is the canonical text of 32 bytes.
    auto k = pubkey_from_base58(t.mint);
    ASSERT_TRUE(k.has_value()) << t.mint;
    // The round trip matters because the text look-up compares bytes: a row spelled in a
    // non-canonical way would decode well, yet never match the text that to_base58 gives for the
    // same key.
    EXPECT_EQ(to_base58(*k), t.mint);
    // The prefix is stored beside the mint text rather than derived from it, so changing a mint
    // means changing both. This compares its four bytes with the first four of the decoded key.
    EXPECT_TRUE(std::equal(t.mint_prefix.begin(), t.mint_prefix.end(), k->bytes.begin()));
  }
}

// Rows whose mint or decimals were once wrong or missing, by symbol and by mint. A mint cut by
// one character still decodes to 32 bytes, so only the full text catches it.
TEST(KnownTokens, RowsMatchTheirTokens) {
  struct Case {
    std::string_view symbol;
    std::string_view mint;
    uint8_t decimals;
  };
  const Case cases[] = {
      {"DBR", "DBRiDgJAMsM95moTzJs7M9LnkGErpbv9v6CUR1DXnUu5", 6},
      {"SNS", "SNS8DJbHc34nKySHVhLGMUUE72ho6igvJaxtq9T3cX3", 5},
      {"HYPE", "98sMhvDwXj1RQi5c5Mndm3vPe9cBqPrbLaufMXFNMh5g", 9},
      {"ONyc", "5Y8NV33Vv7WbnLfq3zBcKSdYPrk7g2KoiQoe7M2tcxp5", 9},
      {"JUICED", "7GxATsNMnaC88vdwd2t3mwrFuQwwGvmYPrUQ4D6FotXk", 6},
      {"PYTHIA", "CreiuhfwdWCN5mJbMJtA9bBpYQrQF2tCBuZwSPWfpump", 6},
  };
  // Each row is reached three ways: by symbol, by mint text and through argument resolution. The
  // expected mint is written out in full in the case, not read from the table, so an error in the
  // table cannot confirm itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    auto by_symbol = find_known_token_by_symbol(c.symbol);
    ASSERT_TRUE(by_symbol.has_value());
    EXPECT_EQ(by_symbol->mint, c.mint);
    EXPECT_EQ(by_symbol->decimals, c.decimals);
    auto by_mint = find_known_token_by_mint(c.mint);
    ASSERT_TRUE(by_mint.has_value());
    EXPECT_EQ(by_mint->symbol, c.symbol);
    auto resolved = resolve_token_arg_locally(c.symbol);
    ASSERT_TRUE(resolved.has_value());
    ASSERT_TRUE(resolved->token.has_value());
    EXPECT_EQ(resolved->token->mint, key(c.mint));
    EXPECT_EQ(resolved->token->decimals, c.decimals);
  }
}

TEST(KnownTokens, LookUps) {
  struct Case {
    std::string_view text;
    bool by_symbol;
    std::optional<std::string_view> symbol;
    uint8_t decimals;
  };
  // by_symbol picks the look-up, and an empty symbol means that a miss is expected. WBTC with 8
  // decimals and wBTC with 6 are separate rows, so folding case would scale amounts by a factor of
  // 100. The last row gives a symbol to the mint look-up, which must not fall back to symbols.
  const Case cases[] = {
      {"USDC", true, "USDC", 6},
      {"usdc", true, {}, 0},
      {"sol", true, {}, 0},
      {"WBTC", true, "WBTC", 8},
      {"wBTC", true, "wBTC", 6},
      {"RENDER", true, "RENDER", 8},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", false, "USDC", 6},
      {"rndrizKT3MK1iimdxRdWabcF7Zg7AR5T4nud4EkHBof", false, "RENDER", 8},
      {" EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", false, {}, 0},
      {"", false, {}, 0},
      {"USDC", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = c.by_symbol ? find_known_token_by_symbol(c.text) : find_known_token_by_mint(c.text);
    ASSERT_EQ(t.has_value(), c.symbol.has_value());
    if (t) {
      EXPECT_EQ(t->symbol, *c.symbol);
      EXPECT_EQ(t->decimals, c.decimals);
    }
  }
}

// The lookup by the decoded mint finds what the text lookup finds: every row, and no key that
// shares a row's first bytes but not its mint.
TEST(KnownTokens, TheDecodedMintFindsWhatItsTextFinds) {
  for (const KnownToken& row : known_tokens()) {
    SCOPED_TRACE(row.mint);
    const auto mint = pubkey_from_base58(row.mint);
    ASSERT_TRUE(mint.has_value());
    const auto found = find_known_token_by_mint(*mint);
    const auto by_text = find_known_token_by_mint(row.mint);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(by_text.has_value());
    EXPECT_EQ(found->symbol, by_text->symbol);
    EXPECT_EQ(found->mint, row.mint);
    EXPECT_EQ(found->decimals, row.decimals);
    // Keys beside the row's in the table's order: one more and one less as numbers, and keys that
    // share its first 8, 16 and 31 bytes.
    for (size_t at : {7u, 15u, 30u, 31u}) {
      SCOPED_TRACE(at);
      Pubkey near = *mint;
      // Flipping the lowest bit changes one byte and leaves those before it equal, so a look-up
      // that compares only a leading part of the key would wrongly report the row.
      near.bytes[at] ^= 1;
      EXPECT_FALSE(find_known_token_by_mint(near).has_value());
    }
    for (int delta : {-1, 1}) {
      Pubkey near = *mint;
      // Adds delta to the key as a 32-byte big-endian number, starting from the last byte. A sum
      // outside 0 to 255 wraps in the cast and carries on to the byte before: an ending of 01 FF
      // plus 1 becomes 02 00, and 02 00 minus 1 becomes 01 FF.
      for (size_t i = 32; i-- > 0;) {
        const int sum = near.bytes[i] + delta;
        near.bytes[i] = static_cast<uint8_t>(sum);
        if (sum >= 0 && sum <= 0xFF) break;
      }
      EXPECT_FALSE(find_known_token_by_mint(near).has_value());
      EXPECT_FALSE(find_known_token_by_mint(to_base58(near)).has_value());
    }
    // Only the canonical text: one "1" too many in front is another text, not this mint.
    EXPECT_FALSE(find_known_token_by_mint("1" + std::string(row.mint)).has_value());
  }
  EXPECT_FALSE(find_known_token_by_mint(fixture_key(0x77)).has_value());
  EXPECT_FALSE(find_known_token_by_mint(Pubkey{}).has_value());
  // The greatest possible key sorts after all the rows, so a search in key order runs off the end
  // here and must report a miss instead of reading past the last entry.
  Pubkey all_ff;
  all_ff.bytes.fill(0xFF);
  EXPECT_FALSE(find_known_token_by_mint(all_ff).has_value());
}

TEST(KnownTokens, WrappedSolTest) {
  Pubkey sol = key("So11111111111111111111111111111111111111112");
  EXPECT_TRUE(is_wrapped_sol_mint(sol));
  // One changed bit at the start, in the middle and at the end shows that the comparison covers
  // more than a prefix or a suffix.
  for (size_t i : {0u, 17u, 31u}) {
    Pubkey other = sol;
    other.bytes[i] ^= 1;
    EXPECT_FALSE(is_wrapped_sol_mint(other)) << i;
  }
}

TEST(KnownTokens, LocalResolution) {
  struct Case {
    std::string_view arg;
    std::optional<Error> error;
    bool resolved;
    std::string_view symbol;
    uint8_t decimals;
  };
  // An empty error means that the call succeeds, and resolved then tells a table match from a key
  // that merely decodes. The unknown mint is a success with no token: the caller still has to
  // fetch its account.
  const Case cases[] = {
      {"USDC", {}, true, "USDC", 6},
      {"wBTC", {}, true, "wBTC", 6},
      {"So11111111111111111111111111111111111111112", {}, true, "SOL", 9},
      {"4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", {}, false, "", 0},  // unknown mint
      {"usdc", Error::InvalidToken, false, "", 0},  // not a symbol and not a 32-byte key
      {"not base58 0OIl", Error::InvalidToken, false, "", 0},
      {"HYPE", {}, true, "HYPE", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = resolve_token_arg_locally(c.arg);
    ASSERT_EQ(r.has_value(), !c.error);
    if (!r) {
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_EQ(r->token.has_value(), c.resolved);
    if (r->token) {
      EXPECT_EQ(r->token->symbol, c.symbol);
      EXPECT_EQ(r->token->decimals, c.decimals);
      // The decoded mint is filled in on a table match too, so both fields must name the same key.
      EXPECT_EQ(r->token->mint, r->mint);
    } else {
      EXPECT_EQ(r->mint, key(c.arg));
    }
  }
}

TEST(KnownTokens, MintJudge) {
  const Pubkey spl = kTokenProgramId;
  const Pubkey t22 = kToken2022ProgramId;
  const Pubkey system{};
  auto mint6 = spl_mint_account(6).bytes();
  // The resized account is longer than a plain mint, so byte 165 decides: 1 marks a mint, and the
  // next fixture differs from this one only in having 2 there.
  auto t22_ext_mint = spl_mint_account(9).resize(200).u8(165, 1).bytes();
  auto t22_ext_account = spl_mint_account(9).resize(200).u8(165, 2).bytes();
  // Owner key of all 0x01 bytes puts a 1 at byte 45: a mint-shaped flag inside a token account.
  auto token_acc = spl_token_account(fixture_key(2), fixture_key(1), 5).bytes();
  auto uninit = spl_mint_account(6, false).bytes();
  // 81 and 83 bytes lie one below and one above the 82-byte mint layout, so both sides of the
  // exact size check are covered.
  auto short_mint = spl_mint_account(6).resize(81).bytes();
  auto long_spl = spl_mint_account(6).resize(83).bytes();
  struct Case {
    const char* name;
    Pubkey owner;
    // A reference, not a copy: the vectors above must outlive the cases. It also lets the same
    // bytes be judged under different owners, as mint6 is under three of them.
    const std::vector<uint8_t>& data;
    std::optional<uint8_t> decimals;
  };
  const Case cases[] = {
      {"SPL mint", spl, mint6, 6},
      {"Token-2022 plain mint", t22, mint6, 6},
      {"Token-2022 mint with extensions", t22, t22_ext_mint, 9},
      {"Token-2022 token account with extensions", t22, t22_ext_account, {}},
      {"SPL token account", spl, token_acc, {}},
      {"uninitialised mint", spl, uninit, {}},
      {"short account", spl, short_mint, {}},
      {"SPL account of another size", spl, long_spl, {}},
      {"mint bytes owned by another program", system, mint6, {}},
      {"extension layout under SPL Token", spl, t22_ext_mint, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = mint_account_decimals(c.owner, c.data);
    ASSERT_EQ(r.has_value(), c.decimals.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.decimals);
    } else {
      EXPECT_EQ(r.error(), Error::InvalidToken);
    }
  }
}

TEST(KnownTokens, ResolveFromMintAccountPrintsTheRefusal) {
  std::string captured;
  set_stderr_capture(&captured);
  const Pubkey mint = fixture_key(0x0A);
  auto ok =
      resolve_token_from_mint_account("arg1", mint, kTokenProgramId, spl_mint_account(7).bytes());
  auto bad = resolve_token_from_mint_account("arg2", mint, kTokenProgramId,
                                             spl_token_account(mint, mint, 1).bytes());
  // The capture has to end before the first ASSERT. A failing ASSERT returns from the test at once
  // and would leave the capture pointing at a destroyed local string.
  set_stderr_capture(nullptr);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->symbol, "???");
  EXPECT_EQ(ok->mint, mint);
  EXPECT_EQ(ok->decimals, 7);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), Error::InvalidToken);
  // Comparing the whole captured text also proves that the successful call for arg1 printed
  // nothing, and that the refusal quotes the argument as given and not the mint key.
  EXPECT_EQ(captured,
            "Error: cannot read decimals for mint arg2 — refusing rather than guessing\n");
}

}  // namespace
}  // namespace vmr
