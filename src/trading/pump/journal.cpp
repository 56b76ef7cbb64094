/*
 * Turns trade records into tab-separated lines and back, and carries them to and from a file.
 * Loading gathers the whole file in memory under a size cap and hands the text to the parser,
 * which drops lines it cannot use instead of failing. Appending formats the record before it opens
 * the file, so a record that is too long leaves the file untouched. A caller of the load has to
 * tell no value (the file did not open) from an empty list (unreadable, too large or without a
 * usable line).
 */
#include "trading/pump/journal.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "core/numbers.hpp"
#include "core/unique_fd.hpp"

namespace vmr {
namespace {

std::vector<std::string_view> journal_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t tab = line.find('\t', at);
    const size_t end = tab == std::string_view::npos ? line.size() : tab;
    if (end > at) fields.push_back(line.substr(at, end - at));
    // After the last field this lands one past the end, which stops the loop. Between two adjacent
    // tabs `end` equals `at`, so no empty field is pushed and later fields move left.
    at = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<PumpJournalEntry> parse_pump_journal(std::string_view text) {
  std::vector<PumpJournalEntry> entries;
  while (!text.empty() && entries.size() < kPumpJournalMaxEntries) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop on the
    // same line.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const auto fields = journal_fields(line);
    if (fields.size() < 4 || fields[0].size() > kPumpJournalMintMax) continue;
    PumpJournalEntry entry{.mint = std::string(fields[0]),
                           .momentum = parse_float<double>(fields[1]).value_or(0),
                           .progress = parse_float<double>(fields[2]).value_or(0),
                           .pnl = parse_decimal<int64_t>(fields[3]).value_or(0)};
    if (fields.size() > 4) entry.note = std::string(fields[4].substr(0, kPumpJournalNoteMax));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::vector<PumpJournalEntry>> load_pump_journal(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[16384];
  // Stops after at most one buffer beyond the cap, enough to tell a too large file from one of
  // exactly 131,072 bytes, which still loads.
  while (text.size() <= kPumpJournalReadMax) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::vector<PumpJournalEntry>();
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (text.size() > kPumpJournalReadMax) return std::vector<PumpJournalEntry>();
  return parse_pump_journal(text);
}

std::optional<std::string> pump_journal_line(const PumpJournalEntry& entry) {
  std::string note = entry.note.substr(0, kPumpJournalNoteMax);
  std::replace(note.begin(), note.end(), '\t', ' ');
  std::string line = fmt::format("{}\t{:.2f}\t{:.2f}\t{}\t{}\n", entry.mint, entry.momentum,
                                 entry.progress, entry.pnl, note);
  // The closing newline counts towards the limit.
  if (line.size() > kPumpJournalLineMax) return std::nullopt;
  return line;
}

void append_pump_journal(const std::string& path, const PumpJournalEntry& entry) {
  const auto line = pump_journal_line(entry);
  if (!line) return;
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return;
  (void)!::write(fd.get(), line->data(), line->size());
}

}  // namespace vmr
