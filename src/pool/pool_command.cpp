/*
 * Picks a pool subcommand's handler by the first word and returns that handler's result. The word
 * is looked up in a fixed table of names and aliases, whose row also says whether the handler gets
 * that word or just what follows it. An empty list or a help word prints the usage and succeeds.
 * An unknown word is named on standard error, followed by the usage, and gives InvalidArgument.
 */
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "pool/pool.hpp"
#include "pool/subcommands.hpp"
#include "pool/usage.hpp"

namespace vmr {
namespace {

// Which words a handler receives (see subcommands.hpp).
enum class Words : uint8_t {
  // For `swap P 0 5` the handler's first word is "swap", so its operands start at index 1.
  All,   // the whole list, subcommand word first
  // For `create A B` the handler gets A and B, with operands from index 0.
  Rest,  // the words after the subcommand word
};

struct Subcommand {
  std::array<std::string_view, 3> words;  // the name first, then its aliases; empty: unused
  CommandResult (*handler)(Args);
  Words passes;
};

// Compared in this order against the first word, byte for byte; the first match wins.
const std::array<Subcommand, 34> kSubcommands = {{
    {{"list"}, pool_list, Words::Rest},
    {{"show"}, pool_show, Words::All},
    {{"find"}, pool_find, Words::All},
    {{"derive"}, pool_derive, Words::All},
    {{"create"}, pool_create, Words::Rest},
    {{"create-wizard", "wizard"}, pool_create_wizard, Words::Rest},
    {{"quote"}, pool_quote, Words::All},
    {{"stats"}, pool_stats, Words::All},
    {{"candles", "chart"}, pool_candles, Words::All},
    {{"swap"}, pool_swap, Words::All},
    {{"add-liquidity", "add-liq"}, pool_add_liquidity, Words::All},
    {{"remove-liquidity", "remove-liq"}, pool_remove_liquidity, Words::All},
    {{"update-fee"}, pool_update_fee, Words::All},
    {{"withdraw-fee"}, pool_withdraw_fee, Words::All},
    {{"pause"}, pool_pause, Words::All},
    {{"twap"}, pool_twap, Words::All},
    {{"commit-amp"}, pool_commit_amp, Words::All},
    {{"ramp-amp"}, pool_ramp_amp, Words::All},
    {{"stop-ramp"}, pool_stop_ramp, Words::All},
    {{"init-auth"}, pool_init_auth, Words::All},
    {{"complete-auth"}, pool_complete_auth, Words::All},
    {{"cancel-auth"}, pool_cancel_auth, Words::All},
    {{"set-circuit-breaker", "set-cb"}, pool_set_circuit_breaker, Words::All},
    {{"reset-circuit-breaker", "reset-cb"}, pool_reset_circuit_breaker, Words::All},
    {{"set-rate-limit", "set-rl"}, pool_set_rate_limit, Words::All},
    {{"set-oracle"}, pool_set_oracle, Words::All},
    {{"flash-loan", "flash"}, pool_flash_loan, Words::All},
    {{"multihop", "route"}, pool_multihop, Words::All},
    {{"migration", "mig"}, pool_migration, Words::All},
    {{"create-n"}, pool_create_n, Words::All},
    {{"swap-n"}, pool_swap_n, Words::All},
    {{"add-liquidity-n", "add-liq-n"}, pool_add_liquidity_n, Words::All},
    {{"remove-liquidity-n", "remove-liq-n", "rem-liq-n"}, pool_remove_liquidity_n, Words::All},
    {{"add-liquidity-single", "add-liq-single", "add-liq-1"},
     pool_add_liquidity_single,
     Words::All},
}};

// The pointer leads into kSubcommands, which lives as long as the program, so the caller may keep
// it; null means no name or alias matched.
const Subcommand* find_subcommand(std::string_view word) {
  for (const Subcommand& s : kSubcommands) {
    for (std::string_view w : s.words) {
      // Without the empty check, an empty first word (`pool ""`) would equal the unused second
      // slot of the "list" row and run pool_list.
      if (!w.empty() && w == word) return &s;
    }
  }
  return nullptr;
}

}  // namespace

CommandResult run_pool_command(Args args) {
  if (args.empty()) {
    print_pool_usage();
    return {};
  }
  const std::string_view word = args[0];
  if (const Subcommand* s = find_subcommand(word)) {
    // subspan(1) is within bounds because the empty list has already returned; with one word it
    // gives an empty span.
    return s->handler(s->passes == Words::Rest ? args.subspan(1) : args);
  }
  // Tested after the table, so a row named "help" would take precedence over this.
  if (word == "help" || word == "--help") {
    print_pool_usage();
    return {};
  }
  {
    // One lock covers the three writes that form a single line, and the block ends it before the
    // usage is printed.
    StderrLock lock;
    lock.write("Unknown pool subcommand: ");
    lock.write(word);
    lock.write("\n");
  }
  print_pool_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
