/*
 * Checks the exact text of pool reports and listing rows. Each test fills in named fields, builds
 * account bytes from them, decodes those with the real parser and compares what is printed or
 * returned, so the parser is exercised along with the printing. One test pins a whole report, a
 * table of cases then looks for lines that must or must not appear, and the rest cover known mints
 * and the listing. No state passes from one test to the next.
 */
#include "protocol/migrate/reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

using testing::fixture_key;
using testing::MigrationFields;

constexpr std::string_view kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// A failed parse is recorded as a test failure, then a default pool is returned instead of reading
// an empty result, so the test carries on to its own checks.
MigrationPool decode(const testing::AccountBuilder& b) {
  auto pool = parse_migration_pool_account(b.bytes());
  EXPECT_TRUE(pool.has_value());
  return pool.value_or(MigrationPool{});
}

// The capture has to exist before the print call, because the report goes to standard error and is
// not returned.
std::string report(const MigrationFields& f) {
  testing::CapturedStderr err;
  print_migration_pool_report("PoolAddr", decode(testing::migration_pool_account(f)));
  return err.text;
}

// The whole report of one pool: vesting type 3 with the REF flag, unknown mints.
TEST(MigrationReport, WholeReportOfAVestingPoolWithReferral) {
  MigrationFields f;
  // 0x41 is 0x40 for REF plus 0x01 for VEST, which is why the Flags line below reads "VEST REF".
  f.flags = 0x41;
  // Ratio 3/2, duration 7200 and interval 600. The trailing 9 sits in the slot other types use for
  // the interval, so reading the wrong one would print 9s instead of 600s.
  f.params = {3, 2, 7200, 600, 9};
  const std::string old_text = to_base58(fixture_key(2)), new_text = to_base58(fixture_key(3));
  // The amounts follow from the fixture's counters: 1000 raw at 6 decimals is 0.001000, and 10000
  // deposited less 2000 migrated leaves 8000, which at 9 decimals is 0.000008.
  const std::string expected =
      "=== MIGRATION POOL ===\n"
      "Address:     PoolAddr\n"
      "Authority:   " +
      to_base58(fixture_key(1)) +
      "\n"
      "Name:        Old to New\n"
      "Description: Swap the old token for the new one\n"
      "\n"
      "Type:        [3] Vesting\n"
      "Flags:       VEST REF\n"
      "Status:      ACTIVE\n"
      "\n"
      "Old Token:   " +
      old_text + " (" + old_text.substr(0, 8) +
      ")\n"
      "New Token:   " +
      new_text + " (" + new_text.substr(0, 8) +
      ")\n"
      "\n"
      "Ratio:       3/2 (1.500000)\n"
      "Vest Dur:    7200s (2.0h)\n"
      "Vest Int:    600s\n"
      "\n"
      "Time:        1700000000 to 1800000000\n"
      "\n=== STATISTICS ===\n"
      "Old In:      0.001000 (1000 raw)\n"  // 6 decimals (the pool's byte)
      "New Out:     0.000002 (2000 raw)\n"  // 9 decimals
      "Deposited:   0.000010 (10000 raw)\n"
      "Remaining:   0.000008\n"
      "Fees:        0.000000\n"
      "Users:       4\n"
      "Txs:         5\n"
      "Last Swap:   1750000000\n"
      "\n=== REFERRAL ===\n"
      "Fee:         250 bps (2.50%)\n"
      "Levels:      3\n"
      "L2 Decay:    50%\n"
      "L3 Decay:    25%\n"
      "\n\x1b[36mNext steps:\x1b[0m\n"
      "  \x1b[2m$\x1b[0m vmr migrate swap PoolAddr\n"
      "  \x1b[2m$\x1b[0m vmr migrate claim PoolAddr\n"
      "\n";
  // Compares the entire text, so a change to the order, spacing or colour codes of the report has
  // to be repeated in the expected string.
  EXPECT_EQ(report(f), expected);
}

// The lines that depend on the type, the flags and the counters.
TEST(MigrationReport, TypeAndFlagDependentLines) {
  struct Case {
    const char* what;
    MigrationFields fields;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Clears the flags and parameters before applying the case's change. Fields a case leaves alone
  // keep the fixture's values, such as the 250 bps referral fee the REF cases rely on.
  const auto with = [](auto change) {
    MigrationFields f;
    f.flags = 0;
    f.params = {0, 0, 0, 0, 0};
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"type 0", with([](auto& f) { f.migration_type = 0; }), {"Ratio:       1:1\n"}, {}},
      {"type 1 without denominator",
       with([](auto& f) {
         // A denominator of 0 must drop the line altogether rather than print the result of
         // dividing by it.
         f.migration_type = 1, f.params = {5, 0, 0, 0, 0};
       }),
       {},
       {"Ratio:"}},
      {"type 2: ratio and fee",
       with([](auto& f) {
         f.migration_type = 2, f.params = {1, 3, 250, 0, 0};
       }),
       {"Ratio:       1/3 (0.333333)\n", "Fee:         250 bps (2.50%)\n"},
       {}},
      {"type 2 without denominator still shows the fee",
       with([](auto& f) {
         f.migration_type = 2, f.params = {1, 0, 5, 0, 0};
       }),
       {"Fee:         5 bps (0.05%)\n"},
       {"Ratio:"}},
      {"type 6",
       with([](auto& f) {
         // The absent text "Ratio:" does not clash with "Ratio 0:" and "Ratio 1:", because there
         // the colon comes after the digit.
         f.migration_type = 6, f.params = {1, 2, 3, 4, 0};
       }),
       {"Ratio 0:     1/2\nRatio 1:     3/4\n"},
       {"Ratio:"}},
      {"type 7 shows a zero cap",
       with([](auto& f) { f.migration_type = 7; }),
       {"Cap:         0 raw\n"},
       {}},
      {"type 12 without cap",
       with([](auto& f) { f.migration_type = 12, f.params[0] = 1000; }),
       {"Per SOL:     1000 tokens\n"},
       {"Cap:"}},
      {"type 12 with cap",
       with([](auto& f) {
         // 77 is in params[2], the slot that holds the cap for types 7 and 12 alike.
         f.migration_type = 12, f.params = {1000, 0, 77, 0, 0};
       }),
       {"Per SOL:     1000 tokens\nCap:         77 raw\n"},
       {}},
      {"type 13",
       with([](auto& f) {
         // 1 and 2 would make a valid ratio, so its absence shows that an unknown type is not
         // given one. "Ratio" without a colon rules out the type 6 form as well.
         f.migration_type = 13, f.params = {1, 2, 0, 0, 0};
       }),
       {"Type:        [13] Unknown\n", "Flags:       none\n"},
       {"Ratio"}},
      {"vest type 10",
       with([](auto& f) {
         // The 9 in params[2] must not be taken for the duration, which type 10 keeps in
         // params[3]: 5400 / 3600 is 1.5 hours.
         f.migration_type = 10, f.flags = 1, f.params = {1, 1, 9, 5400, 60};
       }),
       {"Vest Dur:    5400s (1.5h)\nVest Int:    60s\n"},
       {}},
      {"vest type 11",
       with([](auto& f) {
         // Here the 9 is in params[4], so an interval of 30 shows that type 11 reads params[3].
         f.migration_type = 11, f.flags = 1, f.params = {1, 1, 3600, 30, 9};
       }),
       {"Vest Dur:    3600s (1.0h)\nVest Int:    30s\n"},
       {}},
      {"vest on another type",
       with([](auto& f) {
         // Type 0 falls to the default slots, duration in params[2] and interval in params[4],
         // passing over the 9 between them.
         f.migration_type = 0, f.flags = 1, f.params = {0, 0, 360, 9, 45};
       }),
       {"Vest Dur:    360s (0.1h)\nVest Int:    45s\n"},
       {}},
      {"decay bonus",
       with([](auto& f) {
         // Without the VEST bit, the 2000 in params[2] is read only as a bonus, 2000 / 100 =
         // 20.0%.
         f.migration_type = 4, f.flags = 2, f.params = {1, 1, 2000, 0, 0};
       }),
       {"Flags:       DECAY\n", "Bonus:       2000 bps (20.0%)\n"},
       {"Vest"}},
      {"paused, paid out beyond deposits, no fees, no swap yet",
       with([](auto& f) {
         // A paused byte of 7 shows that any nonzero value counts, and 50 paid out against 40
         // deposited must give 0, not a wrapped number.
         f.paused = 7, f.total_migrated_new = 50, f.total_deposited_new = 40;
         f.fees_collected = 0, f.last_migrate_time = 0;
       }),
       {"Status:      PAUSED\n", "Remaining:   0.000000\n"},
       {"Fees:", "Last Swap:"}},
      {"REF with a zero fee",
       with([](auto& f) { f.flags = 0x40, f.referral_bps = 0; }),
       {"Flags:       REF\n"},
       {"REFERRAL"}},
      {"REF with one level",
       with([](auto& f) { f.flags = 0x40, f.referral_levels = 1; }),
       {"=== REFERRAL ===\nFee:         250 bps (2.50%)\nLevels:      1\n"},
       {"Decay"}},
      {"REF with two levels",
       with([](auto& f) { f.flags = 0x40, f.referral_levels = 2; }),
       {"L2 Decay:    50%\n"},
       {"L3 Decay"}},
      {"no description, control bytes in the name",
       with([](auto& f) { f.description = "", f.name = "Bad\x1b[2Jname"; }),
       {"Name:        Bad?[2Jname\n\nType:"},
       {"Description:", "\x1b[2J"}},
      {"line breaks in the name and the description",
       with([](auto& f) { f.name = "A\nAuthority:   evil", f.description = "d\r\ne"; }),
       {"Name:        A?Authority:   evil\n", "Description: d??e\n"},
       {"\nAuthority:   evil"}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message. The EXPECT checks do not stop the loop, so one run
    // reports every failing case.
    SCOPED_TRACE(c.what);
    const std::string text = report(c.fields);
    for (const auto& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const auto& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// A known mint is labelled by its symbol and scaled by the table's decimals, not the pool's byte.
TEST(MigrationReport, KnownMintsUseTheTable) {
  MigrationFields f;
  f.new_mint = *pubkey_from_base58(kUsdc);
  // With the pool's own byte the amount would read 2500000.000000; the table's 6 decimals give
  // 2.500000.
  f.new_decimals = 0;
  f.total_migrated_new = 2'500'000;
  const std::string text = report(f);
  EXPECT_NE(text.find("New Token:   " + std::string(kUsdc) + " (USDC)\n"), std::string::npos);
  EXPECT_NE(text.find("New Out:     2.500000 (2500000 raw)\n"), std::string::npos);
}

TEST(MigrationList, HeaderAndRows) {
  // The last column is padded too, so "TXS" is followed by five spaces before the line ends.
  EXPECT_EQ(migration_list_header(),
            "ADDRESS                                      TYPE               STATUS     USERS    "
            "TXS     \n" +
                std::string(92, '-') + "\n");
  MigrationFields f;
  f.migration_type = 13;
  f.paused = 1;
  f.user_count = 12;
  f.tx_count = 345;
  const std::string address = to_base58(fixture_key(9));
  const std::string row = migration_list_row(address, decode(testing::migration_pool_account(f)));
  // A key's base58 text can be shorter than 44 characters, so the padding is worked out from its
  // length.
  EXPECT_EQ(row, address + std::string(44 - address.size(), ' ') +
                     " Unknown            PAUSED     12       345     \n");
}

}  // namespace
}  // namespace vmr
