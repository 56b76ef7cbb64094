/*
 * Checks the reading rules on text in memory, then writing and loading on a real file in a
 * temporary directory. Parsed entries are flattened to one string each, so a single comparison
 * covers all their fields. The file test carries one path through its steps (missing, two records,
 * a refused record, padding past the read limit), so the order of those steps matters.
 */
#include "trading/pump/journal.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/vmr_process.hpp"

namespace vmr {
namespace {

// std::to_string writes six decimals, which is why 3.25 is expected as 3.250000.
std::string journal_entry_text(const PumpJournalEntry& e) {
  return e.mint + "|" + std::to_string(e.momentum) + "|" + std::to_string(e.progress) + "|" +
         std::to_string(e.pnl) + "|" + e.note;
}

TEST(PumpJournal, ReadingRules) {
  const std::string mint(44, 'M');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a record as written",
       mint + "\t3.25\t12.50\t-1500\tstrong runner\n",
       {mint + "|3.250000|12.500000|-1500|strong runner"}},
      {"three fields are skipped", mint + "\t1\t2\n", {}},
      {"a run of tabs is one separator; no note",
       mint + "\t\t1.5\t2\t-3\n",
       {mint + "|1.500000|2.000000|-3|"}},
      {"numbers that do not read are 0", "m\tx\ty\tz\tn\n", {"m|0.000000|0.000000|0|n"}},
      {"empty lines and a mint over 48 bytes are skipped",
       "\n\n" + std::string(49, 'a') + "\t1\t1\t1\n" + "b\t1\t1\t1",
       {"b|1.000000|1.000000|1|"}},
      {"a long note is cut to 160 bytes",
       "c\t0\t0\t0\t" + std::string(200, 'n') + "\n",
       {"c|0.000000|0.000000|0|" + std::string(160, 'n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& e : parse_pump_journal(c.text)) got.push_back(journal_entry_text(e));
    EXPECT_EQ(got, c.want);
  }
  std::string many;
  for (int i = 0; i < 70; ++i) many += "m" + std::to_string(i) + "\t1\t1\t1\n";
  const auto held = parse_pump_journal(many);
  // Stops the test on a wrong count, so that back() is not called on an empty list.
  ASSERT_EQ(held.size(), kPumpJournalMaxEntries);
  // Mints run from m0 to m69; ending at m63 shows that the cap keeps the first 64 lines of the
  // text.
  EXPECT_EQ(held.back().mint, "m63");
}

TEST(PumpJournal, FileRoundTripAndLimits) {
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/pump_journal.tsv";
  EXPECT_FALSE(load_pump_journal(path).has_value());

  const PumpJournalEntry entry{.mint = std::string(44, 'K'),
                               .momentum = 1.234,
                               .progress = 9.999,
                               .pnl = -42,
                               .note = "tab\tinside"};
  // Two decimals lose precision: 1.234 is written as 1.23 and 9.999 as 10.00, so the loaded
  // numbers below differ from the entry's.
  EXPECT_EQ(pump_journal_line(entry), std::string(44, 'K') + "\t1.23\t10.00\t-42\ttab inside\n");
  append_pump_journal(path, entry);
  append_pump_journal(path, entry);
  const auto loaded = load_pump_journal(path);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ(journal_entry_text(loaded->at(1)),
            std::string(44, 'K') + "|1.230000|10.000000|-42|tab inside");

  // A record past 320 bytes is not written.
  PumpJournalEntry wide = entry;
  // The mint and the uncut 160-byte note make 360 bytes before the numbers are added, already over
  // 320.
  wide.mint = std::string(200, 'W');
  wide.note = std::string(160, 'n');
  EXPECT_FALSE(pump_journal_line(wide).has_value());
  append_pump_journal(path, wide);
  EXPECT_EQ(load_pump_journal(path)->size(), 2u);

  // A file past the read limit loads nothing, though it opens.
  std::ofstream(path, std::ios::app) << std::string(200'000, '\n');
  // The two records still stand at the head of the file and would parse, so an empty list shows
  // that the size alone rejected it.
  const auto big = load_pump_journal(path);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(big->empty());
}

}  // namespace
}  // namespace vmr
