// The lottery reports against exact lines: the listing, the details block with its end-time
// cases, and the search for the entry that covers the winning ticket.
#include "protocol/lottery/reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::testing {
namespace {

// Only the address and the data bytes are set, and the other fields keep their defaults. The bytes
// are taken by value and moved in, so a caller may pass a temporary or keep its own copy.
ProgramAccount program_account(const Pubkey& address, std::vector<uint8_t> data) {
  ProgramAccount a;
  a.pubkey = address;
  a.data = std::move(data);
  return a;
}

// What print_lottery_details prints.
std::string details(std::string_view address_text, const LotteryAccount& lottery, int64_t now) {
  // The capture has to exist before the print call, because the block goes to stderr and is not
  // returned.
  CapturedStderr captured;
  print_lottery_details(address_text, lottery, now);
  return captured.text;
}

// Runs the fixture bytes through the real parser, so the details tests print a lottery that was
// decoded and not filled in by hand. A failed decode is recorded and the test goes on with a
// default LotteryAccount, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
LotteryAccount decoded(const LotteryFields& f) {
  auto l = parse_lottery_account(lottery_account(f).bytes());
  EXPECT_TRUE(l.has_value());
  return l.value_or(LotteryAccount{});
}

TEST(LotteryList, CountsEveryAccountAndRowsOnlyLotteries) {
  LotteryFields active;
  active.drawn = 0;
  active.total_tickets = 12;
  active.prize_pool = 12'999'999'999;  // whole tokens in the column: 12
  LotteryFields drawn = active;
  drawn.drawn = 1;
  // Thirteen digits overflow the ticket column, which pads to ten and adds two spaces: the number
  // is printed whole and pushes the rest of its row to the right.
  drawn.total_tickets = 1234567890123;
  // One unit short of a whole token at nine decimals: the column cuts the fraction off and shows
  // 0, it does not round up to 1.
  drawn.prize_pool = 999'999'999;
  // The copy keeps drawn set as well, so its row shows that Claimed wins over Drawn.
  LotteryFields claimed = drawn;
  claimed.claimed = 1;
  std::vector<ProgramAccount> accounts = {
      program_account(fixture_key(0x31), lottery_account(active).bytes()),
      program_account(fixture_key(0x32), lottery_account(active, 151).bytes()),  // too short
      program_account(fixture_key(0x33), lottery_account(drawn).bytes()),
      program_account(fixture_key(0x34), lottery_account(claimed).bytes()),
  };
  const std::string a1 = to_base58(fixture_key(0x31));
  const std::string a3 = to_base58(fixture_key(0x33));
  const std::string a4 = to_base58(fixture_key(0x34));
  // The heading says four but three rows follow: the 151-byte account at key 0x32 is counted and
  // gets no row.
  EXPECT_EQ(format_lottery_list(accounts),
            "Found 4 lottery/lotteries:\n\n"
            "Address                                       Tickets     LP Locked     Status  \n" +
                std::string(80, '-') + "\n" + a1 + "  12          12            Active  \n" + a3 +
                "  1234567890123  0             Drawn   \n" + a4 +
                "  1234567890123  0             Claimed \n");
}

TEST(LotteryList, AccountsThatDoNotDecodeStillCountInTheHeading) {
  std::vector<uint8_t> wrong_magic = lottery_account().bytes();
  // The length stays right and one byte changes, so this account is turned away for its content,
  // where the list test above uses a short one.
  wrong_magic[0] = 'X';
  std::vector<ProgramAccount> accounts = {program_account(fixture_key(0x31), wrong_magic)};
  EXPECT_EQ(format_lottery_list(accounts),
            "Found 1 lottery/lotteries:\n\n"
            "Address                                       Tickets     LP Locked     Status  \n" +
                std::string(80, '-') + "\n");
}

TEST(LotteryDetails, WholeBlockOfADrawnLottery) {
  LotteryFields f;
  f.ticket_price = 1'500'000'000;
  f.total_tickets = 12;
  f.prize_pool = 18'000'000'000;
  // 2 h 5 min 59 s after the `now` passed below. The line shows whole minutes, so the 59 seconds
  // are dropped and it reads "2h 5m".
  f.end_time = 1'700'000'000 + 2 * 3600 + 5 * 60 + 59;
  f.drawn = 1;
  f.winning_ticket = 7;
  // The address text is not valid base58, which shows that the block echoes the words it is given
  // and does not encode a key. Amounts are divided by 10^9 and shown with six decimals: 1500000000
  // gives 1.500000.
  EXPECT_EQ(details("typed-address", decoded(f), 1'700'000'000),
            "\n=== Lottery Details ===\n\n"
            "Address:       typed-address\n"
            "Pool:          " +
                to_base58(f.pool) +
                "\n"
                "Authority:     " +
                to_base58(f.authority) +
                "\n"
                "Vault:         " +
                to_base58(f.vault) +
                "\n"
                "\n--- Configuration ---\n"
                "Ticket Price:  1500000000 LP tokens (1.500000 SOL-equivalent)\n"
                "End Time:      2h 5m remaining\n"
                "\n--- Status ---\n"
                "Total Tickets: 12\n"
                "Prize Pool:    18000000000 (18.000000)\n"
                "Is Drawn:      Yes\n"
                "Is Claimed:    No\n"
                "Winning Ticket: 7\n");
}

TEST(LotteryDetails, EndTimeLine) {
  struct Case {
    std::string name;
    int64_t end_time;
    int64_t now;
    std::string line;  // empty: no end-time line at all
  };
  // The sign of the end time is tested before the clock: -5 lies after a clock of -10 and still
  // prints nothing. In the last case the difference is 2^63 seconds, one more than int64_t holds;
  // it is 2562047788015215 hours and 1808 seconds, hence 30m.
  const std::vector<Case> cases = {
      {"no end time", 0, 1'700'000'000, ""},
      {"a negative end time means none", -5, -10, ""},
      {"ends exactly now", 1'700'000'000, 1'700'000'000, "End Time:      Ended\n"},
      {"ended a second ago", 1'700'000'000, 1'700'000'001, "End Time:      Ended\n"},
      {"one second left", 1'700'000'000, 1'699'999'999, "End Time:      0h 0m remaining\n"},
      {"far ahead of a clock before the epoch", INT64_MAX, -1,
       "End Time:      2562047788015215h 30m remaining\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LotteryFields f;
    f.end_time = c.end_time;
    f.drawn = 0;
    const std::string text = details("x", decoded(f), c.now);
    // Compares two booleans, so a line that should be absent fails the case just as a missing one
    // does.
    EXPECT_EQ(text.find("End Time:") == std::string::npos, c.line.empty()) << text;
    if (!c.line.empty()) {
      // The leading newline makes the match begin at the start of a line.
      EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
    }
    // An undrawn lottery has no winning-ticket line.
    EXPECT_EQ(text.find("Winning Ticket"), std::string::npos);
  }
}

// The first ticket sits at byte 72 and the count at byte 80, so the count ends at byte 88. A
// `size` of 87 cuts off its last byte, which gives the short entry of the search test.
std::vector<uint8_t> entry(uint64_t first, uint64_t count, size_t size = kLotteryEntrySize) {
  AccountBuilder b(size);
  b.key(8, fixture_key(0x44)).key(40, fixture_key(0x45)).u64(72, first).u64(80, count);
  return b.bytes();
}

TEST(IsLotteryEnded, AtOrPastTheEndTime) {
  constexpr int64_t kNow = 1'700'000'000;  // the clock's second
  LotteryAccountExt lottery;
  lottery.end_time = 1'700'000'000;
  EXPECT_TRUE(is_lottery_ended(lottery, kNow));
  lottery.end_time = 1'700'000'001;
  EXPECT_FALSE(is_lottery_ended(lottery, kNow));
  // Zero is compared like any other time here, and so lies in the past.
  lottery.end_time = 0;
  EXPECT_TRUE(is_lottery_ended(lottery, kNow));
}

TEST(LotteryEntrySearch, FirstEntryCoveringTheTicketWins) {
  struct Case {
    std::string name;
    std::vector<std::vector<uint8_t>> entries;
    uint64_t winning;
    std::optional<size_t> found;
  };
  // An entry covers `count` tickets from `first` on: entry(10, 5) covers 10 to 14. For
  // entry(UINT64_MAX - 1, 10) the sum of the two would wrap to 8, so a test of ticket < first +
  // count would miss the top ticket; the last two cases pin both sides of this.
  const std::vector<Case> cases = {
      {"no entries", {}, 3, std::nullopt},
      {"first ticket covered", {entry(10, 5)}, 10, 0},
      {"last ticket covered", {entry(10, 5)}, 14, 0},
      {"one past the range", {entry(10, 5)}, 15, std::nullopt},
      {"below the range", {entry(10, 5)}, 9, std::nullopt},
      {"a zero count covers nothing", {entry(10, 0)}, 10, std::nullopt},
      {"the second entry covers", {entry(0, 3), entry(3, 4)}, 5, 1},
      {"the first of two covering entries", {entry(0, 10), entry(5, 10)}, 6, 0},
      {"a short entry is passed over", {entry(0, 10, 87), entry(0, 10)}, 6, 1},
      {"a range that would pass 2^64 does not wrap", {entry(UINT64_MAX - 1, 10)}, 3, std::nullopt},
      {"the top ticket", {entry(UINT64_MAX - 1, 10)}, UINT64_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProgramAccount> accounts;
    // Accounts are pushed in the order of the entries, so the index the search returns can be
    // compared with `found` directly.
    for (size_t i = 0; i < c.entries.size(); ++i) {
      accounts.push_back(
          program_account(fixture_key(static_cast<uint8_t>(0x50 + i)), c.entries[i]));
    }
    EXPECT_EQ(find_covering_entry(accounts, c.winning), c.found);
  }
}

}  // namespace
}  // namespace vmr::testing
