/*
 * Fetches the global virtual pool account and prints it as text on stderr, either as a table of
 * slots, as one slot in full or as the header's totals. Each command takes the program id from the
 * configuration, derives the account's address, fetches the bytes and parses the header before it
 * trusts a slot index. Two of them share read_global for the first steps; the listing does them
 * itself and prints the network and address on the way. A missing account fails the listing and
 * the single-slot view, but is a normal answer for the totals.
 */
#include "protocol/vpool/reports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "protocol/vpool/curve.hpp"
#include "protocol/vpool/global.hpp"

namespace vmr {
namespace {

constexpr std::string_view kListHeader =
    "Slot | Name                   | Symbol   | Price (SOL)  | Progress  | SOL Raised\n"
    "-----+------------------------+----------+--------------+-----------+-----------\n";

// A listing decodes a slot only when its first 256 bytes lie inside the data.
constexpr uint64_t kListedSlotBytes = 256;

// The global account that show and stats read: its address and its bytes. An absent account has
// already been reported with `absent_text` (and the address when `with_address`).
struct GlobalRead {
  // The record owns the account's bytes, so a span taken from account->data is valid only while
  // the record lives.
  Config config;
  ProgramAddress global;
  std::optional<AccountInfo> account;
};

// An absent account is not an error here: it comes back as an empty optional, nothing is printed,
// and the caller chooses the message and the result. A failed configuration, derivation or fetch
// returns its error.
Result<GlobalRead> read_global(const Context& ctx, Error fetch_error) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto global = derive_global_vpool_or_report(config->program_id);
  if (!global) return fail(global.error());
  auto account =
      fetch_vpool_global(ctx.rpc_client(*config), global->address, config->program_id, fetch_error);
  if (!account) return fail(account.error());
  return GlobalRead{std::move(*config), *global, std::move(*account)};
}

// Prints the parser's error by name and returns CommandFailed in its place, so callers pass the
// failure on without printing again.
Result<VpoolGlobal> parse_header_or_report(std::span<const uint8_t> data) {
  auto header = parse_vpool_global_account(data);
  if (!header) {
    eprint("Error parsing global header: error.{}\n", error_name(header.error()));
    return fail(Error::CommandFailed);
  }
  return *header;
}

// Names and symbols are free text stored in the slot, so they go through sanitize_outside_line
// before they reach the terminal.
std::string slot_name(const VpoolSlot& s) { return sanitize_outside_line(get_vpool_slot_name(s)); }
std::string slot_symbol(const VpoolSlot& s) {
  return sanitize_outside_line(get_vpool_slot_symbol(s));
}

}  // namespace

CommandResult vpool_list(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {{"--all", OptionKind::Flag}};
  auto scanned = scan_options(words, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  // Without this flag graduated pools are still counted, but get no row.
  const bool all = scanned->has("--all");
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  eprint("Fetching virtual pools from {}...\n\n", config->network);
  auto global = derive_global_vpool_or_report(config->program_id);
  if (!global) return fail(global.error());
  eprint("Global PDA: {}\n\n", to_base58(global->address));

  auto account = fetch_vpool_global(ctx.rpc_client(*config), global->address, config->program_id,
                                    Error::AccountNotFound);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    stderr_write("Global virtual pool PDA not initialized.\nNo virtual pools exist yet.\n");
    return fail(Error::AccountNotFound);
  }
  const std::span<const uint8_t> data = (*account)->data;
  auto header = parse_header_or_report(data);
  if (!header) return fail(header.error());
  // An account with no slots is an ordinary result and succeeds, unlike the missing account above.
  if (header->total_slots == 0) {
    stderr_write("No virtual pools found.\n");
    return {};
  }

  BufferedStderrWriter out;
  (void)out.write(kListHeader);
  uint32_t active = 0, graduated = 0;
  // The header's count alone does not bound the walk, because the data may be shorter than it
  // promises. The listing ends at the first slot whose 256 bytes do not fit, without an error.
  for (uint32_t i = 0;
       i < header->total_slots && vpool_slot_offset(i) + kListedSlotBytes <= data.size(); ++i) {
    auto slot = vpool_slot_at(data, i);
    // A slot that fails to decode, or has pool id 0, is passed over silently and enters neither
    // count.
    if (!slot || slot->pool_id == 0) continue;
    const auto status = static_cast<VpoolStatus>(slot->status);
    if (status == VpoolStatus::Free || status == VpoolStatus::Flushed) continue;
    const bool is_graduated = status == VpoolStatus::Graduated;
    if (is_graduated) {
      // Counted before the --all test, so the closing line has the same figures with and without
      // the flag.
      ++graduated;
      if (!all) continue;
    } else {
      // Reached by every status other than free, flushed and graduated, including a value the enum
      // does not name.
      ++active;
    }
    // The first column is the slot index, the number that the show command takes, and not the pool
    // id.
    out.print("{:>4} | {:<22} | {:<8} | {:>12.9f} | {:>7.1f}% | {:>9.4f}{}\n", i, slot_name(*slot),
              slot_symbol(*slot), vpool_current_price_sol(*slot), compute_vpool_progress_pct(*slot),
              lamports_in_sol(slot->sol_raised), is_graduated ? " [GRAD]" : "");
  }
  // Total is the header's slot count, so it can exceed the other two together. Five slots with two
  // active, one graduated, one flushed and one empty print 2, 1 and 5.
  out.print("\nActive: {}, Graduated: {}, Total: {}\n", active, graduated, header->total_slots);
  return {};
}

CommandResult vpool_show(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write("Error: Slot index required\nUsage: vmr vpool show <slot>\n");
    return fail(Error::MissingArgument);
  }
  // The word is checked before the configuration or the network is touched, so a typing mistake
  // costs no request.
  auto index = parse_decimal<uint32_t>(words[0]);
  if (!index) {
    eprint("Error: Invalid slot index '{}'\n", shown_word(words[0]));
    return fail(Error::InvalidArgument);
  }
  auto read = read_global(ctx, Error::RpcError);
  if (!read) return fail(read.error());
  if (!read->account) {
    stderr_write("Global virtual pool PDA not initialized.\n");
    return fail(Error::AccountNotFound);
  }
  const std::span<const uint8_t> data = read->account->data;
  auto header = parse_header_or_report(data);
  if (!header) return fail(header.error());
  // Indexes start at 0: with four slots, 3 is the last one accepted.
  if (*index >= header->total_slots) {
    print_slot_out_of_range(*index, header->total_slots);
    return fail(Error::InvalidArgument);
  }
  // Being below the header's count does not prove that the slot decodes, so this step has its own
  // error.
  auto slot = vpool_slot_at(data, *index);
  if (!slot) {
    eprint("Error parsing VPool slot: error.{}\n", error_name(slot.error()));
    return fail(Error::CommandFailed);
  }
  // Only pool id 0 counts as empty here. A flushed slot that still has its id is shown with its
  // status, though the listing leaves it out.
  if (slot->pool_id == 0) {
    eprint("Slot {} is empty (inactive).\n", *index);
    return {};
  }

  const VpoolCurveFigures f = vpool_curve_figures(*slot);
  // The report is gathered in one string and written once at the end, after every check that could
  // fail.
  std::string out;
  auto to = std::back_inserter(out);
  fmt::format_to(to,
                 "=== VIRTUAL POOL DETAILS ===\n"
                 "Slot Index:    {}\n"
                 "Pool ID:       {}\n"
                 "Name:          {}\n"
                 "Symbol:        {}\n"
                 "Creator:       {}\n"
                 "Created At:    {}\n"
                 "Status:        {}\n",
                 *index, slot->pool_id, slot_name(*slot), slot_symbol(*slot),
                 to_base58(slot->creator), slot->created_at, vpool_status_name(slot->status));
  // The graduation slot fields are printed for this status alone, and the real pool only when its
  // key is not all zeros.
  if (slot->status == static_cast<uint8_t>(VpoolStatus::Graduated)) {
    fmt::format_to(to, "Graduated At:  {}\nReal Mint:     {}\n", slot->graduated_at,
                   to_base58(slot->real_mint));
    if (!is_zero_pubkey(slot->real_pool)) {
      fmt::format_to(to, "Real Pool:     {}\n", to_base58(slot->real_pool));
    }
  }
  fmt::format_to(to,
                 "\n--- Bonding Curve ---\n"
                 "Base Price:    {} ({:.12f} SOL)\n"
                 "Slope:         {}\n"
                 "Current Price: {:.12f} SOL\n"
                 "Tokens Sold:   {} tokens\n"
                 "Total Supply:  {} tokens\n",
                 slot->base_price, f.base_price_sol, slot->slope, f.current_price_sol,
                 slot->tokens_sold, slot->total_supply);
  // Amounts appear both raw and converted: 1,500,000,000 lamports print as 1.5000 SOL.
  fmt::format_to(to,
                 "\n--- Graduation ---\n"
                 "SOL Raised:    {} ({:.4f} SOL)\n"
                 "Target:        {} ({:.4f} SOL)\n"
                 "Progress:      {:.2f}%\n",
                 slot->sol_raised, lamports_in_sol(slot->sol_raised), f.graduation_target,
                 lamports_in_sol(f.graduation_target), f.progress_pct);
  fmt::format_to(to,
                 "\n--- Market Info ---\n"
                 "Tokens Remaining: {}\n"
                 "Percent Sold:     {:.2f}%\n"
                 "Est. Market Cap:  {:.4f} SOL\n",
                 f.tokens_remaining, f.percent_sold, f.market_cap_sol);
  stderr_write(out);
  return {};
}

CommandResult vpool_stats(const Context& ctx, Args) {
  auto read = read_global(ctx, Error::RpcError);
  if (!read) return fail(read.error());
  const std::string address = to_base58(read->global.address);
  // Still prints the address, so the user can see which account was looked for, and returns
  // success.
  if (!read->account) {
    eprint("Global virtual pool PDA not initialized.\nAddress: {}\n", address);
    return {};
  }
  auto header = parse_header_or_report(read->account->data);
  if (!header) return fail(header.error());
  // The pool counts are the header's own fields; the listing gets its figures by walking the
  // slots.
  eprint(
      "=== VIRTUAL POOL GLOBAL STATS ===\n"
      "Global PDA:      {}\n"
      "Total Slots:     {}\n"
      "Next Pool ID:    {}\n"
      "Active Pools:    {}\n"
      "Graduated Pools: {}\n"
      "Fee Balance:     {} ({:.4f} SOL)\n"
      "Total Volume:    {} ({:.4f} SOL)\n",
      address, header->total_slots, header->next_pool_id, header->active_pools,
      header->graduated_pools, header->fee_balance, lamports_in_sol(header->fee_balance),
      header->total_volume, lamports_in_sol(header->total_volume));
  return {};
}

}  // namespace vmr
