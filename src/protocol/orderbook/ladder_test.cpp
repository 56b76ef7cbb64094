// The depth ladder of crafted order books, byte for byte, with and without colour; the level
// rows' bars and glyphs as a table; and the aggregation's edge cases.
#include "protocol/orderbook/ladder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/account_fixtures.hpp"

namespace vmr::testing {
namespace {

// The header keeps only the first and last four characters, 7Boo and 3Zk9.
constexpr std::string_view kAddress = "7BookQ9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3Zk9";
// With 9 decimals, an amount of 1'000'000'000 is shown as 1.00. Prices have their own scale, where
// 1'000'000 is 1.0000.
const LadderLabels kSolUsdc{"SOL", "USDC", 9};

// A table that does not parse marks the test as failed and yields an empty snapshot, so the caller
// can carry on. ASSERT_TRUE cannot be used here, as it needs a function returning void.
OrderTableSnapshot snapshot_of(const AccountBuilder& b) {
  auto snapshot = order_table_from_data(b.bytes());
  EXPECT_TRUE(snapshot.has_value());
  return snapshot.value_or(OrderTableSnapshot{});
}

std::string ladder(const AccountBuilder& b, bool show_all, bool no_color,
                   const LadderLabels& labels = kSolUsdc) {
  std::string out;
  append_orderbook_ladder(out, kAddress, snapshot_of(b), labels, show_all,
                          ladder_colours(no_color));
  return out;
}

// After the amount come the expiry, left at 0, the side byte, which is 0 for a bid, and the active
// byte.
OrderFields bid(uint64_t price, uint64_t amount, uint8_t active = 1) {
  return {fixture_key(8), price, amount, 0, 0, active};
}
// Differs from bid in its key and in the side byte of 1.
OrderFields ask(uint64_t price, uint64_t amount, uint8_t active = 1) {
  return {fixture_key(9), price, amount, 0, 1, active};
}

// Two asks at one price (one level, x2), a small ask with a partial cell, two bids, and a slot
// whose active byte is 2 (filled: not live here, although the account decoder would count it).
AccountBuilder crafted_book() {
  // The filled bid sits last, at slot index 5, which is the number its row in the inactive list
  // must show.
  return orderbook_account(
      6, {bid(1'000'000, 2'000'000'000), bid(990'000, 500'000'000), ask(1'010'000, 1'000'000'000),
          ask(1'010'000, 1'000'000'000), ask(1'050'000, 100'000'000), bid(980'000, 7, 2)});
}

TEST(OrderbookLadder, CraftedBookWithoutColour) {
  // The 1.05 ask holds 0.1 against a side maximum of 2.0, which is 0.05 of 24 cells, or 1.2: one
  // full cell and a light glyph. The 0.99 bid holds a quarter of its side's maximum and gets 6
  // cells. Asks are printed from the worst price down, so the total of 2.10 stands above the 2.00.
  const std::string expected =
      "\n"
      "  SOL/USDC  7Boo...3Zk9  5 active +1 filled\n"
      "\n"
      "                     Depth    Price      Size     Total    #\n"
      "  ──────────────────────────────────────────────────────────\n"
      "                        █░ │   1.0500    0.1000      2.10  \n"
      "  ████████████████████████ │   1.0100      2.00      2.00  x2\n"
      "  ═══════════ spread 0.0100 (1.00%)  mid 1.0050 ════════════\n"
      "  ████████████████████████ │   1.0000      2.00      2.00  \n"
      "                    ██████ │   0.9900    0.5000      2.50  \n"
      "  ──────────────────────────────────────────────────────────\n"
      "  ▼ bid 2.50 SOL    ▲ ask 2.10 SOL    2+2 levels\n";
  // An amount of 7 raw units is far below six decimals of a token, so it prints as 0.000000.
  const std::string inactive =
      "\n"
      "  INACTIVE (1)\n"
      "    5  BID   0.9800 0.000000\n";
  EXPECT_EQ(ladder(crafted_book(), false, true), expected);
  // Asking for all slots must only add the list at the end and leave everything before it
  // unchanged.
  EXPECT_EQ(ladder(crafted_book(), true, true), expected + inactive);
}

TEST(OrderbookLadder, CraftedBookInColour) {
  // The escapes wrap text that is already padded, so the columns are those of the colourless view.
  // An inactive row opens dim and then its side's colour, and one reset closes both.
  const std::string expected =
      "\n"
      "  \x1b[1mSOL/USDC\x1b[0m  \x1b[2m7Boo...3Zk9\x1b[0m  5 active \x1b[2m+1 filled\x1b[0m\n"
      "\n"
      "  \x1b[2m                   Depth    Price      Size     Total    #\x1b[0m\n"
      "  \x1b[2m──────────────────────────────────────────────────────────\x1b[0m\n"
      "  \x1b[31m                      █░\x1b[0m │   1.0500    0.1000      2.10  \x1b[0m\n"
      "  \x1b[31m████████████████████████\x1b[0m │   1.0100      2.00      2.00  x2\x1b[0m\n"
      "  \x1b[33m═══════════ spread 0.0100 (1.00%)  mid 1.0050 ════════════\x1b[0m\n"
      "  \x1b[32m████████████████████████\x1b[0m │   1.0000      2.00      2.00  \x1b[0m\n"
      "  \x1b[32m                  ██████\x1b[0m │   0.9900    0.5000      2.50  \x1b[0m\n"
      "  \x1b[2m──────────────────────────────────────────────────────────\x1b[0m\n"
      "  \x1b[32m▼ bid 2.50 SOL\x1b[0m    \x1b[31m▲ ask 2.10 SOL\x1b[0m    \x1b[2m2+2 "
      "levels\x1b[0m\n"
      "\n"
      "  \x1b[2mINACTIVE (1)\x1b[0m\n"
      "  \x1b[2m\x1b[32m  5  BID   0.9800 0.000000\x1b[0m\n";
  EXPECT_EQ(ladder(crafted_book(), true, false), expected);
}

TEST(OrderbookLadder, NoColourHasNoEscapeByte) {
  for (bool all : {false, true}) {
    // Every escape used starts with this byte, so its absence rules out all of them.
    EXPECT_EQ(ladder(crafted_book(), all, true).find('\x1b'), std::string::npos);
  }
}

TEST(OrderbookLadder, OneSidedAndEmptyBooks) {
  struct Case {
    const char* name;
    AccountBuilder book;
    std::vector<std::string> lines;  // lines of the colourless view, in order
    LadderLabels labels = kSolUsdc;
  };
  // The count decides, not the data: a count of 0 hides the bid that is stored. In the case of 10
  // over 4, the data is sized for four slots, so the bid at price 5 is never read and three levels
  // remain. A side without orders sums to a plain 0, while a tiny amount shows 0.000000. With 6
  // decimals, 12'345'000'000 is 12,345 tokens, printed as 12K.
  const std::vector<Case> cases = {
      {"count 0: the header says empty and nothing follows",
       orderbook_account(0, {bid(1, 1)}),
       {"\n  SOL/USDC  7Boo...3Zk9  empty\n\n"}},
      {"bids only; expired orders still count (the view does not test expiry)",
       orderbook_account(1, {{fixture_key(8), 1'234'500, 3'000'000'000, 1, 0, 1}}),
       {"  SOL/USDC  7Boo...3Zk9  1 active\n\n", "  (no asks)\n",
        "  ══════════════════ bid 1.2345 (no asks) ══════════════════\n",
        "  ▼ bid 3.00 SOL    ▲ ask 0 SOL    1+0 levels\n"}},
      {"asks only",
       orderbook_account(1, {ask(2'000'000, 5)}),
       {"  ══════════════════ ask 2.0000 (no bids) ══════════════════\n", "  (no bids)\n",
        "  ▼ bid 0 SOL    ▲ ask 0.000000 SOL    0+1 levels\n"}},
      {"every slot filled: no active orders, all listed as inactive",
       orderbook_account(2, {bid(1'000'000, 1'000'000'000, 0), ask(3'000'000, 2'500'000, 7)}),
       {"  SOL/USDC  7Boo...3Zk9  0 active +2 filled\n",
        "  (no asks)\n  ════════════════════ no active orders ════════════════════\n  (no bids)\n",
        "  ▼ bid 0 SOL    ▲ ask 0 SOL    0+0 levels\n",
        "  INACTIVE (2)\n    0  BID   1.0000     1.00\n    1  ASK   3.0000   0.0025\n"}},
      {"a count of 10 over 4 held slots aggregates 4",
       orderbook_account(10, {bid(1, 1), bid(2, 1), bid(3, 1), bid(4, 1, 0), bid(5, 1)},
                         80 + 4 * 64),
       {"3 active +1 filled\n", "3+0 levels", "INACTIVE (1)\n    3  BID "}},
      {"unknown tokens: neutral names, 9 decimals",
       orderbook_account(1, {bid(1'000'000, 1'500'000'000)}),
       {"  Token0/Token1  7Boo...3Zk9  1 active\n", "  ▼ bid 1.50 Token0 "},
       LadderLabels{}},
      {"6 decimals scale sizes to token-0 units",
       orderbook_account(1, {ask(1'000'000, 12'345'000'000)}),
       {"  USDC/SOL  ", "  1.0000       12K       12K  \n"},
       LadderLabels{"USDC", "SOL", 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All slots are requested in every case, so the inactive list appears wherever a case has
    // filled slots.
    const std::string out = ladder(c.book, true, true, c.labels);
    size_t from = 0;
    for (const std::string& line : c.lines) {
      const size_t at = out.find(line, from);
      EXPECT_NE(at, std::string::npos) << "missing: " << line << "\nin:\n" << out;
      // Searching on from the end of the last match enforces the order of the lines. After a miss
      // the position stays put, so the remaining lines are still checked.
      if (at != std::string::npos) from = at + line.size();
    }
  }
}

TEST(OrderbookLadder, ShortAddressOfATinyText) {
  std::string out;
  // Three characters is the longest text that gets the placeholder tail; the head then shows the
  // whole text.
  append_orderbook_ladder(out, "abc", snapshot_of(orderbook_account(0, {})), kSolUsdc, false,
                          ladder_colours(true));
  EXPECT_EQ(out, "\n  SOL/USDC  abc...????  empty\n\n");
}

TEST(DepthLevelRow, BarsAndGlyphs) {
  // Sizes sit on both sides of each glyph limit: 12.12 and 12.13 cells around 1/8, 12.49 and 12.51
  // around 1/2, 12.74 and 12.76 around 3/4. The limits are strict, so 150, at exactly 1.5 cells,
  // still draws the light glyph.
  struct Case {
    uint64_t size, max;
    std::string bar;  // 24 cells, right-aligned
  };
  // The full glyph is several bytes long, so it is appended in a loop; the fill constructor of
  // std::string repeats only a single char.
  const auto bar = [](size_t spaces, size_t full, std::string_view partial) {
    std::string s(spaces, ' ');
    for (size_t i = 0; i < full; ++i) s += "█";
    return s + std::string(partial);
  };
  // A maximum of 2,400 makes a level of size s exactly s / 100 cells.
  const Case cases[] = {
      {2400, 2400, bar(0, 24, "")},   // the maximum: 24 full cells, no partial glyph
      {2399, 2400, bar(0, 23, "▓")},  // 23.99 cells
      {1200, 2400, bar(12, 12, "")},  // whole cells only
      {1212, 2400, bar(12, 12, "")},  // a fraction up to 1/8 draws nothing
      {1213, 2400, bar(11, 12, "░")}, {1249, 2400, bar(11, 12, "░")},
      {1251, 2400, bar(11, 12, "▒")}, {1274, 2400, bar(11, 12, "▒")},
      {1276, 2400, bar(11, 12, "▓")}, {150, 2400, bar(22, 1, "░")},
      {99, 2400, bar(23, 1, "")},  // under 1/24 of the maximum: the one-cell minimum
      {1, 30, bar(23, 1, "")},     // 1/30 of the maximum
      {0, 2400, bar(24, 0, "")},   // nothing
      {5, 0, bar(24, 0, "")},      // no maximum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.max));
    std::string out;
    // Empty colour texts put the bar directly after the two leading spaces, and a scale of 1.0
    // leaves the sizes raw.
    append_depth_level(out, {1'000'000, c.size, c.size, 1}, c.max, 1.0, "", "");
    // Without the separator the substring below would run to the end of the row, so the test stops
    // here instead.
    ASSERT_NE(out.find(" │ "), std::string::npos);
    EXPECT_EQ(out.substr(0, out.find(" │ ")), "  " + c.bar);
  }
}

TEST(DepthCenterLine, PadsToFiftyEightColumns) {
  // The markers stand in for the colour and reset escapes and show that the indent and the newline
  // stay outside the colour.
  const auto line = [](std::string_view text) {
    std::string out;
    append_depth_center_line(out, text, "<", ">");
    return out;
  };
  const auto rules = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "═";
    return s;
  };
  EXPECT_EQ(line(""), "  <" + rules(29) + rules(29) + ">\n");
  EXPECT_EQ(line("ab"), "  <" + rules(28) + "ab" + rules(28) + ">\n");
  // 55 spare cells split into 27 on the left and 28 on the right.
  EXPECT_EQ(line("abc"), "  <" + rules(27) + "abc" + rules(28) + ">\n");
  EXPECT_EQ(line(std::string(57, 'x')), "  <" + std::string(57, 'x') + rules(1) + ">\n");
  EXPECT_EQ(line(std::string(58, 'x')), "  <" + std::string(58, 'x') + ">\n");
  // A text wider than the rule is printed whole, with no rule cells around it.
  EXPECT_EQ(line(std::string(70, 'x')), "  <" + std::string(70, 'x') + ">\n");
}

}  // namespace
}  // namespace vmr::testing
