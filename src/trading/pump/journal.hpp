// The LLM trader's journal: one tab-separated record per entry it took (mint, momentum and
// progress at entry, the trade's PnL, the model's reason), appended to pump_journal.tsv in the
// working directory and read back at the next start, so that the model learns from its own record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmr {

inline constexpr std::string_view kPumpJournalFile = "pump_journal.tsv";
inline constexpr size_t kPumpJournalMaxEntries = 64;
inline constexpr size_t kPumpJournalReadMax = 131'072;  // a larger file loads nothing
inline constexpr size_t kPumpJournalMintMax = 48;
inline constexpr size_t kPumpJournalNoteMax = 160;
inline constexpr size_t kPumpJournalLineMax = 320;  // a longer record is not written

struct PumpJournalEntry {
  std::string mint;
  double momentum = 0;  // SOL per minute at entry
  double progress = 0;  // percent at entry
  int64_t pnl = 0;      // lamports
  std::string note;
};

// The entries of a journal's text: lines split at "\n" (empty ones skipped), fields at tabs (a
// run of tabs is one separator). A line needs four fields and a mint of 1..48 bytes; a number that
// does not read is 0; the note is cut to 160 bytes. At most 64 entries.
std::vector<PumpJournalEntry> parse_pump_journal(std::string_view text);

// The entries of the journal file at `path`; nothing when it cannot be opened. A file that cannot
// be read or is larger than kPumpJournalReadMax gives an empty list.
std::optional<std::vector<PumpJournalEntry>> load_pump_journal(const std::string& path);

// The entry's record line ("\n" ended; momentum and progress with two decimals; tabs in the note
// written as spaces, so the note stays one field); nothing when it would pass 320 bytes.
std::optional<std::string> pump_journal_line(const PumpJournalEntry& entry);

// Appends the entry's record to the file at `path` (created when missing, never truncated).
// Silent on any failure.
void append_pump_journal(const std::string& path, const PumpJournalEntry& entry);

}  // namespace vmr
