// What the lottery commands show of lottery and entry accounts: the listing, the details block and
// the search for the entry that covers the winning ticket.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/account_info.hpp"
#include "core/accounts/lottery_account.hpp"
#include "core/output.hpp"

namespace vmr {

// Raw LP units as the reports' decimal form: the value divided by 10^9, six digits after the
// point.
std::string lottery_decimal_form(uint64_t raw);

// The listing after "Scanning for lotteries...": "Found <n> lottery/lotteries:" (n counts every
// account returned), the column header, an 80-dash rule, then one row per account that decodes
// as a lottery, in the order given. Accounts that do not decode are left out without a word.
std::string format_lottery_list(std::span<const ProgramAccount> accounts);

// What a row of the listing shows of a lottery: all the listing keeps of each one while it reads.
struct LotteryListRow {
  PubkeyText address;  // as the reply wrote it
  uint64_t total_tickets = 0;
  uint64_t prize_pool = 0;  // raw LP units
  std::string_view status;  // static text
};
LotteryListRow lottery_list_row_of(const Pubkey& address, const LotteryAccount& lottery);
// The row of a listed account; nothing when it is not a lottery.
std::optional<LotteryListRow> lottery_list_row_of(const ProgramAccountView& account);
// The listing above, of `listed` accounts of which `rows` decoded, written to `out`.
void write_lottery_list(Writer& out, size_t listed, std::span<const LotteryListRow> rows);
// Its parts: the count and the column heads, then one row.
void write_lottery_list_head(Writer& out, size_t listed);
void write_lottery_list_row(Writer& out, const LotteryListRow& row);

// Prints the details block of `show`, from "\n=== Lottery Details ===\n\n" to the last line. The
// address is shown as typed; `now` is Unix seconds and decides the end-time line.
void print_lottery_details(std::string_view address_text, const LotteryAccount& lottery,
                           int64_t now);

// Whether `now_unix_seconds` is at or past the lottery's end time (an end time of 0 has passed):
// the tool server's status of a lottery and the terminal's panel ask this of the extended reading.
bool is_lottery_ended(const LotteryAccountExt& lottery, int64_t now_unix_seconds);

// An entry account as the claim search reads it (88 bytes; the first 8 are not checked).
inline constexpr size_t kLotteryEntrySize = 88;
inline constexpr size_t kLotteryEntryOwnerOffset = 8;
inline constexpr size_t kLotteryEntryLotteryOffset = 40;

// The index of the first entry, in the order given, whose data holds at least 88 bytes and whose
// tickets first .. first + count - 1 include `winning_ticket` (unsigned arithmetic, so a range
// that would pass 2^64 never wraps into covering small numbers). Nothing when none does.
std::optional<size_t> find_covering_entry(std::span<const ProgramAccount> entries,
                                          uint64_t winning_ticket);

}  // namespace vmr
