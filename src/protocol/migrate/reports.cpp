/*
 * Turns a decoded migration pool into text for people: a long report on standard error, and
 * fixed-width rows for the pool listing. The report prints its heading and identity fields first,
 * then gathers everything from the type down to the referral block into one string, writes that in
 * a single call and ends with suggested commands. The pool's type decides how most of its
 * parameters are read, while the vesting, bonus and referral parts depend on flag bits. Listing
 * rows come either from a whole pool or from a slice of account data, and both paths meet in
 * MigrationListRow.
 */
#include "protocol/migrate/reports.hpp"

#include <fmt/format.h>

#include <array>

#include "core/console.hpp"
#include "core/known_tokens.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/send_result.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr uint8_t kShowNextStepsAction = 52;
constexpr size_t kMintLabelChars = 8;
// The labels written inside the format strings below are padded by hand to this same width:
// "Type:" is 5 characters plus 8 spaces.
constexpr size_t kLabelWidth = 13;  // the report's values start at column 14

// Migration types whose param0/param1 hold the ratio.
bool has_ratio_params(uint8_t type) {
  // Types 0, 6, 7 and 12 return from append_type_lines before this is asked, so false matters for
  // values above 12: type 13 prints no ratio even when params[0] and params[1] are set.
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
      return true;
    default:
      return false;
  }
}

// Which parameters hold the vesting duration and interval (seconds) for a VEST pool.
std::array<uint64_t, 2> vesting_params(const MigrationPool& pool) {
  const auto& p = pool.params;
  // Type 10 reads one slot later, which leaves params[2] to the Bonus line. The default skips
  // params[3]: on type 0, {0, 0, 360, 9, 45} gives duration 360 and interval 45.
  switch (pool.migration_type) {
    case 3:
    case 11:
      return {p[2], p[3]};
    case 10:
      return {p[3], p[4]};
    default:
      return {p[2], p[4]};
  }
}

struct MigrationMint {
  std::string text;
  std::string label;
  uint8_t decimals;  // the known token's, else the pool's own byte
};

MigrationMint migration_mint(const Pubkey& mint, uint8_t pool_decimals) {
  MigrationMint v{to_base58(mint), {}, pool_decimals};
  v.label = migration_mint_label(v.text);
  if (auto known = find_known_token_by_mint(v.text)) v.decimals = known->decimals;
  return v;
}

// The lines that depend on the migration type: ratios, fee, caps, price.
void append_type_lines(std::string& out, const MigrationPool& pool) {
  const auto& p = pool.params;
  // Divides without a check of its own, so the caller must rule out a zero denominator first.
  const auto ratio = [&](uint64_t num, uint64_t den) {
    out += fmt::format("Ratio:       {}/{} ({:.6f})\n", num, den,
                       static_cast<double>(num) / static_cast<double>(den));
  };
  const auto cap = [&](uint64_t value) { out += fmt::format("Cap:         {} raw\n", value); };
  switch (pool.migration_type) {
    case 0:
      out += "Ratio:       1:1\n";
      return;
    case 6:
      // Both pairs are printed without a quotient, so a zero denominator needs no guard here.
      out += fmt::format("Ratio 0:     {}/{}\nRatio 1:     {}/{}\n", p[0], p[1], p[2], p[3]);
      return;
    case 7:
      // Type 7 prints its cap even when it is 0; type 12 leaves the line out in that case.
      cap(p[2]);
      return;
    case 12:
      out += fmt::format("Per SOL:     {} tokens\n", p[0]);
      if (p[2] != 0) cap(p[2]);
      return;
    default:
      break;
  }
  if (has_ratio_params(pool.migration_type) && p[1] != 0) ratio(p[0], p[1]);
  // Kept apart from the ratio, so a type 2 pool with a zero denominator still shows its fee. Basis
  // points become percent by dividing by 100: 250 bps reads 2.50%.
  if (pool.migration_type == 2) {
    out += fmt::format("Fee:         {} bps ({:.2f}%)\n", p[2], static_cast<double>(p[2]) / 100.0);
  }
}

std::string scaled(uint64_t raw, uint8_t decimals) {
  return fmt::format("{:.6f}", human_amount(raw, decimals));
}

}  // namespace

std::string migration_mint_label(std::string_view mint_text) {
  if (auto known = find_known_token_by_mint(mint_text)) return std::string(known->symbol);
  // substr stops at the end of a shorter text, so no length check is needed.
  return std::string(mint_text.substr(0, kMintLabelChars));
}

void print_migration_pool_report(std::string_view address_text, const MigrationPool& pool) {
  const MigrationMint old_mint = migration_mint(pool.old_mint, pool.old_decimals);
  const MigrationMint new_mint = migration_mint(pool.new_mint, pool.new_decimals);
  std::array<char, kMigrationFlagsTextMax + 1> flags_buf{};

  stderr_write("=== MIGRATION POOL ===\n");
  print_field("Address:", kLabelWidth, address_text);
  print_field("Authority:", kLabelWidth, to_base58(pool.authority));
  // Name and description come from the account. Unfiltered, a line break in the name followed by
  // "Authority:" would look like another field of the report.
  print_field("Name:", kLabelWidth, sanitize_outside_line(migration_pool_name(pool)));
  const std::string_view description = migration_pool_description(pool);
  if (!description.empty()) {
    print_field("Description:", kLabelWidth, sanitize_outside_line(description));
  }

  // The rest is one message, so that no other writer's line lands inside the report.
  std::string out = "\n";
  out += fmt::format("Type:        [{}] {}\n", pool.migration_type, get_migration_type_name(pool));
  out += fmt::format("Flags:       {}\n", format_migration_flags(pool, flags_buf));
  // Any nonzero byte counts as paused, here and in the listing rows.
  out += fmt::format("Status:      {}\n\n", pool.paused != 0 ? "PAUSED" : "ACTIVE");
  out += fmt::format("Old Token:   {} ({})\n", old_mint.text, old_mint.label);
  out += fmt::format("New Token:   {} ({})\n\n", new_mint.text, new_mint.label);
  append_type_lines(out, pool);
  // The flag decides, not the type: a type 0 pool with this bit set prints vesting lines too.
  if ((pool.flags & kMigFlagVest) != 0) {
    const auto [duration, interval] = vesting_params(pool);
    out += fmt::format("Vest Dur:    {}s ({:.1f}h)\n", duration,
                       static_cast<double>(duration) / 3600.0);
    out += fmt::format("Vest Int:    {}s\n", interval);
  }
  if ((pool.flags & kMigFlagDecay) != 0) {
    out += fmt::format("Bonus:       {} bps ({:.1f}%)\n", pool.params[2],
                       static_cast<double>(pool.params[2]) / 100.0);
  }
  out += fmt::format("\nTime:        {} to {}\n", pool.start_time, pool.end_time);

  // The counters are unsigned, so the subtraction would wrap to a huge number if more was paid out
  // than deposited. With 40 deposited and 50 migrated the result is held at 0.
  const uint64_t remaining = pool.total_deposited_new > pool.total_migrated_new
                                 ? pool.total_deposited_new - pool.total_migrated_new
                                 : 0;
  out += "\n=== STATISTICS ===\n";
  out += fmt::format("Old In:      {} ({} raw)\n",
                     scaled(pool.total_migrated_old, old_mint.decimals), pool.total_migrated_old);
  out += fmt::format("New Out:     {} ({} raw)\n",
                     scaled(pool.total_migrated_new, new_mint.decimals), pool.total_migrated_new);
  out += fmt::format("Deposited:   {} ({} raw)\n",
                     scaled(pool.total_deposited_new, new_mint.decimals), pool.total_deposited_new);
  out += fmt::format("Remaining:   {}\n", scaled(remaining, new_mint.decimals));
  if (pool.fees_collected != 0) {
    out += fmt::format("Fees:        {}\n", scaled(pool.fees_collected, new_mint.decimals));
  }
  out += fmt::format("Users:       {}\nTxs:         {}\n", pool.user_count, pool.tx_count);
  if (pool.last_migrate_time > 0) out += fmt::format("Last Swap:   {}\n", pool.last_migrate_time);

  // Needs the flag and a nonzero fee: a pool marked REF at 0 bps still lists the flag above but
  // gets no referral block.
  if ((pool.flags & kMigFlagRef) != 0 && pool.referral_bps != 0) {
    out += "\n=== REFERRAL ===\n";
    out += fmt::format("Fee:         {} bps ({:.2f}%)\n", pool.referral_bps,
                       static_cast<double>(pool.referral_bps) / 100.0);
    out += fmt::format("Levels:      {}\n", pool.referral_levels);
    if (pool.referral_levels > 1) out += fmt::format("L2 Decay:    {}%\n", pool.l2_decay);
    if (pool.referral_levels > 2) out += fmt::format("L3 Decay:    {}%\n", pool.l3_decay);
  }
  stderr_write(out);

  NextSteps steps;
  // Puts this pool's address into the suggested commands, as in "vmr migrate swap PoolAddr".
  steps.args[kSlotMigration] = address_text;
  steps.action = kShowNextStepsAction;
  print_next_steps(steps);
}

std::string migration_list_header() {
  // The rule's length is the sum of the columns, 44 + 18 + 10 + 8 + 8, plus the four spaces
  // between them.
  return fmt::format("{:<44} {:<18} {:<10} {:<8} {:<8}\n{}\n", "ADDRESS", "TYPE", "STATUS", "USERS",
                     "TXS", std::string(92, '-'));
}

MigrationListRow migration_list_row_of(const Pubkey& address, const MigrationPool& pool) {
  // Values are matched to the row's fields by position. The two counters have the same type there,
  // so keep users before transactions.
  return {pubkey_text(address), get_migration_type_name(pool), pool.user_count, pool.tx_count,
          pool.paused != 0};
}

std::optional<MigrationListRow> migration_list_row_of(const ProgramAccountView& account) {
  auto fields = parse_migration_list_slice(account.data);
  if (!fields) return std::nullopt;
  return MigrationListRow{address_text(account), migration_type_name(fields->migration_type),
                          fields->user_count, fields->tx_count, fields->paused != 0};
}

namespace {

constexpr std::string_view kMigrationListRowFormat = "{:<44} {:<18} {:<10} {:<8} {:<8}\n";

std::string format_migration_list_row(std::string_view address_text, const MigrationListRow& row) {
  return fmt::format(kMigrationListRowFormat, address_text, row.type_name,
                     row.paused ? "PAUSED" : "ACTIVE", row.user_count, row.tx_count);
}

}  // namespace

std::string migration_list_row(std::string_view address_text, const MigrationPool& pool) {
  // The formatter takes the address from its text argument and does not read row.address, so the
  // key passed here never reaches the output.
  return format_migration_list_row(address_text, migration_list_row_of(Pubkey{}, pool));
}

void write_migration_list_row(Writer& out, const MigrationListRow& row) {
  // Formatted on the stack: a listing writes one row per pool.
  // The row of kMigrationListRowFormat, its texts padded without fmt's count of characters.
  fmt::memory_buffer text;
  // The widths 44, 18 and 10, and the two 8s further down, must match kMigrationListRowFormat and
  // the header, or the columns drift apart.
  write_left_aligned(text, row.address.view(), 44);
  text.push_back(' ');
  write_left_aligned(text, row.type_name, 18);
  text.push_back(' ');
  write_left_aligned(text, row.paused ? "PAUSED" : "ACTIVE", 10);
  fmt::format_to(fmt::appender(text), " {:<8} {:<8}\n", row.user_count, row.tx_count);
  (void)out.write(std::string_view(text.data(), text.size()));
}

}  // namespace vmr
