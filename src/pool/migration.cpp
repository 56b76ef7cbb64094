/*
 * Turns the command words into one swap at a fixed rate. The words are checked first, then the
 * session is opened, the pool account is read for its mints and vaults, the output is worked out
 * from the amount alone, and a preview is printed before the swap goes out. A step that fails
 * returns its error at once, so the swap is built only after every earlier check has passed.
 */
#include "pool/migration.hpp"

#include <optional>
#include <string>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kMigrationOptions[] = {kKeypairOption, kAlwaysPriorityFeeOption,
                                            kDryRunOption};

// Labels are padded to 13 columns, the width also given to print_field and print_preview_end, so a
// longer label means changing them all.
void print_migration_preview(std::string_view pool_text, std::string_view direction,
                             uint64_t amount, uint64_t expected, bool dry_run) {
  stderr_write("\n=== MIGRATION SWAP ===\n");
  print_field("Pool:", 13, pool_text);
  eprint("Direction:   {}\n", direction);
  eprint("Amount In:   {}\n", amount);
  eprint("Expected:    ~{} (after 0.1337% fee)\n", expected);
  stderr_write(
      "\nNote: Migration swaps are for pegged asset migrations.\n"
      "      They execute at 1:1 rate with a small fee.\n");
  print_preview_end(dry_run, 13);
}

}  // namespace

CommandResult pool_migration(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kMigrationOptions, {"vmr pool migration", 3},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const auto& positional = scanned->positional();
  // The amount is the first word from the third on that reads as a number; none leaves it empty
  // and gets the usage message.
  std::optional<uint64_t> amount;
  for (size_t i = 2; i < positional.size() && !amount; ++i) {
    if (auto n = parse_pool_u64(positional[i])) amount = *n;
  }
  if (positional.size() < 2 || !amount) {
    stderr_write(
        "Error: Pool, direction, and amount required\n"
        "Usage: vmr pool migration <pool> <0to1|1to0> <amount>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = positional[0];
  const std::string_view direction_text = positional[1];
  auto direction = parse_swap_direction(direction_text);
  if (!direction) {
    print_error_bad_direction();
    return fail(Error::InvalidArgument);
  }
  SendFlags flags = send_flags(*scanned);
  flags.priority_fee = scan_always_priority_fee(*scanned);

  auto opened =
      open_session_naming_pool(ctx, flags, kLoanSignerWording, pool_text, PoolWordRefusal::Bare);
  if (!opened) return fail(opened.error());
  // Both names refer into opened, and user into its session, so opened has to live until the send.
  const auto& [session, pool] = *opened;
  const Pubkey& user = session.signer.public_key;
  auto account = read_pool(session.client, session.program_id(), pool, pool_text, kPlainPoolRead);
  if (!account) return fail(account.error());

  // One raw unit in pays nothing out at the fixed rate: such a swap is not signed.
  const uint64_t expected = migration_expected_out(*amount);
  if (auto paid = refuse_zero_quote(expected); !paid) return fail(paid.error());
  // For 1000000 in, the fee is 1337 and the expected output 998663, which puts the minimum near
  // 988676. A minimum of 0 becomes one raw unit.
  const uint64_t min_out = protected_min_out(expected, migration_min_out(expected));
  print_migration_preview(pool_text, direction_text, *amount, expected, flags.dry_run);

  auto tokens = derive_user_token_accounts(user, *account);
  if (!tokens) return fail(tokens.error());
  Instruction swap;
  // Vaults and token accounts go in pool order whichever way the swap runs; the direction argument
  // alone tells the two ways apart.
  build_migration_swap_ix(swap, session.program_id(), *direction, pool, account->vault0,
                          account->vault1, tokens->token0, tokens->token1, user, kTokenProgramId,
                          *amount, min_out);
  return send_and_report(session, std::span(&swap, 1), kComputeUnitsMigration);
}

}  // namespace vmr
