/*
 * Turns lottery accounts into text and finds the entry that holds a winning ticket. A listing can
 * be made whole from accounts in memory, or piece by piece through the head and row writers; both
 * ways use the same row writer, so their text agrees. The details block is printed field by field
 * instead of going through a Writer. Nothing is kept between calls, and the caller supplies the
 * current time.
 */
#include "protocol/lottery/reports.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"

namespace vmr {
namespace {

// The same scale twice: the double serves the six-digit decimal form, the integer a division that
// drops the fraction.
constexpr double kLpUnitsPerToken = 1'000'000'000.0;
constexpr uint64_t kLpUnitsPerWholeToken = 1'000'000'000;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;
// The label column of the details block.
constexpr size_t kDetailsWidth = 15;

std::string_view yes_no(bool value) { return value ? "Yes" : "No"; }

// Claimed is tested first because a lottery with both flags set must show the later stage. The
// results are literals, so a row can keep the view after the account is gone.
std::string_view lottery_status(const LotteryAccount& lottery) {
  if (lottery.claimed) return "Claimed";
  if (lottery.drawn) return "Drawn";
  return "Active";
}

}  // namespace

// The last digit is rounded: 1'234'567'890 gives "1.234568", and 400 gives "0.000000". Above 2^53
// the conversion to double can also lose low digits.
std::string lottery_decimal_form(uint64_t raw) {
  return fmt::format("{:.6f}", static_cast<double>(raw) / kLpUnitsPerToken);
}

LotteryListRow lottery_list_row_of(const Pubkey& address, const LotteryAccount& lottery) {
  return {pubkey_text(address), lottery.total_tickets, lottery.prize_pool, lottery_status(lottery)};
}

std::optional<LotteryListRow> lottery_list_row_of(const ProgramAccountView& account) {
  auto lottery = parse_lottery_account(account.data);
  if (!lottery) return std::nullopt;
  return LotteryListRow{address_text(account), lottery->total_tickets, lottery->prize_pool,
                        lottery_status(*lottery)};
}

void write_lottery_list_head(Writer& out, size_t listed) {
  (void)out.write(fmt::format("Found {} lottery/lotteries:\n\n", listed));
  (void)out.write(
      fmt::format("{:<44}  {:<10}  {:<12}  {:<8}\n", "Address", "Tickets", "LP Locked", "Status"));
  (void)out.write(std::string(80, '-') + "\n");
}

void write_lottery_list_row(Writer& out, const LotteryListRow& row) {
  std::string_view address = row.address.view();
  if (address.empty()) address = "?";
  // Formatted on the stack: a listing writes one row per lottery.
  // "{}  {:<10}  {:<12}  {:<8}\n", the status padded without fmt's count of characters.
  fmt::memory_buffer text;
  // Integer division shows whole tokens only, so a prize pool of 1'999'999'999 appears as 1.
  fmt::format_to(fmt::appender(text), "{}  {:<10}  {:<12}  ", address, row.total_tickets,
                 row.prize_pool / kLpUnitsPerWholeToken);
  write_left_aligned(text, row.status, 8);
  text.push_back('\n');
  (void)out.write(std::string_view(text.data(), text.size()));
}

void write_lottery_list(Writer& out, size_t listed, std::span<const LotteryListRow> rows) {
  write_lottery_list_head(out, listed);
  for (const LotteryListRow& row : rows) write_lottery_list_row(out, row);
}

std::string format_lottery_list(std::span<const ProgramAccount> accounts) {
  std::vector<LotteryListRow> rows;
  for (const ProgramAccount& account : accounts) {
    ProgramAccountView view;
    view.pubkey = account.pubkey;
    view.data = account.data;
    if (auto row = lottery_list_row_of(view)) rows.push_back(*row);
  }
  std::string text;
  StringWriter out(text);
  // The count passed is that of the accounts, not the rows: five accounts of which three decode
  // print "Found 5" above three rows.
  write_lottery_list(out, accounts.size(), rows);
  return text;
}

void print_lottery_details(std::string_view address_text, const LotteryAccount& lottery,
                           int64_t now) {
  stderr_write("\n=== Lottery Details ===\n\n");
  print_field("Address:", kDetailsWidth, address_text);
  print_field("Pool:", kDetailsWidth, to_base58_or(lottery.pool, "?"));
  print_field("Authority:", kDetailsWidth, to_base58_or(lottery.authority, "?"));
  print_field("Vault:", kDetailsWidth, to_base58_or(lottery.vault, "?"));
  stderr_write("\n--- Configuration ---\n");
  print_field("Ticket Price:", kDetailsWidth,
              fmt::format("{} LP tokens ({} SOL-equivalent)", lottery.ticket_price,
                          lottery_decimal_form(lottery.ticket_price)));
  // An end time of zero or less prints no line at all, although is_lottery_ended counts zero as
  // passed for any clock at or after the epoch.
  if (lottery.end_time > 0) {
    // At the exact end time the lottery already reads "Ended", matching the >= in
    // is_lottery_ended.
    if (now < lottery.end_time) {
      // 128-bit: an end time near i64's top minus a clock before the epoch must not overflow.
      const auto left = static_cast<i128>(lottery.end_time) - now;
      // Leftover seconds are dropped: 7'380 seconds left print as "2h 3m remaining", and 59 as "0h
      // 0m remaining". The casts back to 64 bits fit because the values have been divided down
      // first.
      print_field("End Time:", kDetailsWidth,
                  fmt::format("{}h {}m remaining", static_cast<int64_t>(left / kSecondsPerHour),
                              static_cast<int64_t>((left % kSecondsPerHour) / kSecondsPerMinute)));
    } else {
      print_field("End Time:", kDetailsWidth, "Ended");
    }
  }
  stderr_write("\n--- Status ---\n");
  print_field("Total Tickets:", kDetailsWidth, lottery.total_tickets);
  print_field("Prize Pool:", kDetailsWidth,
              fmt::format("{} ({})", lottery.prize_pool, lottery_decimal_form(lottery.prize_pool)));
  print_field("Is Drawn:", kDetailsWidth, yes_no(lottery.drawn));
  print_field("Is Claimed:", kDetailsWidth, yes_no(lottery.claimed));
  // The one label as wide as the column: one space still follows it.
  if (lottery.drawn) print_field("Winning Ticket:", kDetailsWidth + 1, lottery.winning_ticket);
}

bool is_lottery_ended(const LotteryAccountExt& lottery, int64_t now_unix_seconds) {
  return now_unix_seconds >= lottery.end_time;
}

std::optional<size_t> find_covering_entry(std::span<const ProgramAccount> entries,
                                          uint64_t winning_ticket) {
  for (size_t i = 0; i < entries.size(); ++i) {
    // Skipping short data keeps both reads in bounds, since the second ends at 80 + 8 = 88.
    if (entries[i].data.size() < kLotteryEntrySize) continue;
    ByteReader r(entries[i].data);
    const uint64_t first = r.u64(72);
    const uint64_t count = r.u64(80);
    // The first test must come first, as it keeps the subtraction from wrapping below zero. With
    // first 10 and count 5, ticket 14 gives 4 < 5 and matches, while ticket 15 gives 5 and does
    // not. A count of zero covers nothing.
    if (first <= winning_ticket && winning_ticket - first < count) return i;
  }
  return std::nullopt;
}

}  // namespace vmr
