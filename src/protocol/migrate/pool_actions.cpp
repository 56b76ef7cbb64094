// The migrate subcommands that act on an existing pool after reading it: deposit, swap, claim and
// close.
#include "protocol/migrate/pool_actions.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/clock.hpp"
#include "core/output.hpp"
#include "core/saturating.hpp"
#include "core/send_session.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/instructions.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {
namespace {

// Used by deposit, claim and close, which take no option besides the key pair.
constexpr std::array<OptionSpec, 1> kPoolActionOptions = {kKeypairOption};
// Swap has its own table, so --min-out and --referrer are not in the set the other pool
// subcommands scan with.
constexpr std::array<OptionSpec, 3> kMigrateSwapOptions = {{
    kKeypairOption,
    // A minimum that does not parse is refused: reading it as 0 would drop the protection.
    {"--min-out", OptionKind::StrictNumber},
    {"--referrer", OptionKind::Value},
}};

// The words of these subcommands (`usage_line` when the pool, or the amount for `with_amount`, is
// missing) and their options, then the migration session.
struct PoolCommand {
  // Kept after scanning because swap still reads --min-out and --referrer from it once the session
  // is open.
  ScannedOptions options;
  // Supplies the signer, the pool's address and decoded fields, and the amount, which only deposit
  // and swap read.
  MigrationSession opened;
};

// Shared opening of the four subcommands. It checks the word count, then the options, then opens
// the session, so a malformed command line is refused before any session work starts. Only the
// missing-word case prints here; later failures just pass their error value up.
Result<PoolCommand> open_pool_command(const Context& ctx, Args words, std::string_view command,
                                      bool with_amount, std::span<const OptionSpec> option_table,
                                      std::string_view usage_line) {
  // Serves as both the minimum word count and the index where options begin. For `deposit P 100
  // --keypair K` it is 2, so scanning starts at --keypair; for `claim P` it is 1.
  const size_t positional = with_amount ? 2 : 1;
  if (words.size() < positional) {
    stderr_write(usage_line);
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, positional, option_table, {command});
  if (!scanned) return fail(scanned.error());
  // words[1] is read only when with_amount is set, and the count check above has then ensured that
  // it exists. Otherwise nullopt says that no amount is expected.
  auto opened = open_migration_session(ctx, send_flags(*scanned), words[0],
                                       with_amount ? std::optional(words[1]) : std::nullopt);
  if (!opened) return fail(opened.error());
  return PoolCommand{std::move(*scanned), std::move(*opened)};
}

}  // namespace

// Builds one instruction around the signer's token account for the new mint and the pool's new
// vault, then sends it.
CommandResult migrate_deposit(const Context& ctx, Args words) {
  auto command =
      open_pool_command(ctx, words, "vmr migrate deposit", true, kPoolActionOptions,
                        "Usage: vmr migrate deposit <pool_address> <amount> [--keypair <path>]\n");
  if (!command) return fail(command.error());
  // A reference into `command`, as is `me` below. Both stay valid because `command` lives until
  // the function returns, after the send.
  MigrationSession& opened = command->opened;
  const uint64_t amount = opened.amount;
  const Pubkey& me = opened.session.signer.public_key;

  auto source = derive_migration_token_account(me, opened.pool.new_mint);
  if (!source) {
    stderr_write("Error deriving ATA\n");
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  build_migration_deposit_ix(ix, opened.session.program_id(), opened.pool_address,
                             opened.pool.new_vault, *source, me, amount);
  eprint("Depositing {} new tokens to migration pool...\n", amount);
  // The span only points at the local `ix`, which must therefore outlive this call.
  return send_migrate_transaction(
      opened.session, std::span(&ix, 1),
      "Deposit successful! Signature: ", SendFailureWords::TransactionFailed);
}

// Takes the old and new sides of the exchange from the pool that was read, derives the signer's
// token account for each mint, optionally resolves a referrer to its link, and sends one
// instruction.
CommandResult migrate_swap(const Context& ctx, Args words) {
  auto command = open_pool_command(
      ctx, words, "vmr migrate swap", true, kMigrateSwapOptions,
      "Usage: vmr migrate swap <pool_address> <amount> [--min-out <amt>] [--referrer <addr>] "
      "[--keypair <path>]\n");
  if (!command) return fail(command.error());
  MigrationSession& opened = command->opened;
  const uint64_t amount = opened.amount;
  // Without the option the minimum is 0, which every output meets. Text that is not a number never
  // gets this far, because the option scan has already refused it.
  const uint64_t min_out = command->options.number_or("--min-out", 0);
  const Pubkey& me = opened.session.signer.public_key;
  const MigrationPool& pool = opened.pool;

  auto user_old = derive_migration_token_account(me, pool.old_mint);
  if (!user_old) {
    stderr_write("Error deriving old token ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto user_new = derive_migration_token_account(me, pool.new_mint);
  if (!user_new) {
    print_error_deriving_new_token_ata();
    return fail(Error::InvalidArgument);
  }

  // Stays empty without --referrer. That emptiness is passed on to the instruction builder and
  // also decides whether the progress line says "with referral".
  std::optional<Pubkey> link;
  if (auto referrer_text = command->options.value("--referrer")) {
    auto referrer = parse_address_word(*referrer_text, kInvalidReferrerRefusal);
    if (!referrer) return fail(referrer.error());
    // The instruction takes the address of the referrer's link, not the wallet address typed by
    // the user. The pool is part of the derivation, so the link has to be derived for this pool.
    auto derived = derive_reflink_pda(opened.session.program_id(), opened.pool_address, *referrer);
    if (!derived) {
      print_error_deriving_reflink();
      return fail(Error::InvalidArgument);
    }
    link = derived->address;
  }
  Instruction ix;
  // The vaults and token accounts go in as old, new, old, new, and the amount comes before the
  // minimum. Neighbouring arguments share a type, so a swapped pair would still compile.
  build_migration_swap_ix(ix, opened.session.program_id(), opened.pool_address, pool.old_vault,
                          pool.new_vault, *user_old, *user_new, me, amount, min_out, link);
  eprint("Executing migration swap{}: {} old tokens -> new tokens...\n",
         link ? " with referral" : "", amount);
  return send_migrate_transaction(
      opened.session, std::span(&ix, 1),
      "Migration swap successful! Signature: ", SendFailureWords::TransactionFailed);
}

// Takes no amount. The claim record is derived from the pool and the signer's key, so the command
// addresses the signer's own record.
CommandResult migrate_claim(const Context& ctx, Args words) {
  auto command = open_pool_command(ctx, words, "vmr migrate claim", false, kPoolActionOptions,
                                   "Usage: vmr migrate claim <pool_address> [--keypair <path>]\n");
  if (!command) return fail(command.error());
  MigrationSession& opened = command->opened;
  const Pubkey& me = opened.session.signer.public_key;

  auto record = derive_migration_claim_pda(opened.session.program_id(), opened.pool_address, me);
  if (!record) {
    stderr_write("Error deriving claim PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto user_new = derive_migration_token_account(me, opened.pool.new_mint);
  if (!user_new) {
    print_error_deriving_new_token_ata();
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  build_migration_claim_ix(ix, opened.session.program_id(), opened.pool_address, record->address,
                           opened.pool.new_vault, *user_new, me);
  stderr_write("Claiming vested migration tokens...\n");
  return send_migrate_transaction(
      opened.session, std::span(&ix, 1),
      "Claim successful! Signature: ", SendFailureWords::TransactionFailed);
}

// Checks the authority, warns if the pool has not ended, prints what is left and sends the close.
// The printed amounts are for information and are not passed to the builder. With 1000 new tokens
// deposited and 400 migrated, it shows 600 to reclaim; a difference below zero is shown as 0.
CommandResult migrate_close(const Context& ctx, Args words) {
  auto command = open_pool_command(ctx, words, "vmr migrate close", false, kPoolActionOptions,
                                   "Usage: vmr migrate close <pool_address> [--keypair <path>]\n");
  if (!command) return fail(command.error());
  MigrationSession& opened = command->opened;
  const Pubkey& me = opened.session.signer.public_key;
  const MigrationPool& pool = opened.pool;

  // Stops before any address is derived or anything is sent, and prints the pool's authority so
  // the user can see which key is needed.
  if (pool.authority != me) {
    eprint("Authority mismatch. Pool authority: {}\n", to_base58(pool.authority));
    return fail(Error::InvalidArgument);
  }
  const int64_t now = ctx.now_unix_seconds();
  // Only a warning: the transaction is still sent. With an end_time of 1000 it appears at 999 but
  // not at 1000.
  if (now < pool.end_time) {
    eprint(
        "Warning: Pool end_time ({}) is in the future. Close will fail on-chain.\nCurrent time: "
        "{}\n\n",
        pool.end_time, now);
  }
  // Closing involves both vaults, so the signer needs a destination account for each mint. Failing
  // to derive either one stops the command before sending.
  auto new_destination = derive_migration_token_account(me, pool.new_mint);
  if (!new_destination) {
    stderr_write("Error deriving new token destination ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto old_destination = derive_migration_token_account(me, pool.old_mint);
  if (!old_destination) {
    stderr_write("Error deriving old token destination ATA\n");
    return fail(Error::InvalidArgument);
  }
  // Word 288 counts the old tokens the authority has already taken out of the pool.
  eprint(
      "Closing migration pool...\n  Remaining new tokens to reclaim: {}\n  Collected old tokens "
      "to reclaim: {}\n\n",
      saturating_sub(pool.total_deposited_new, pool.total_migrated_new),
      saturating_sub(pool.total_migrated_old, pool.word_288));
  Instruction ix;
  // The new side comes before the old here, the reverse of the swap builder. All of these are
  // keys, so the compiler would not notice a mix-up.
  build_migration_close_ix(ix, opened.session.program_id(), opened.pool_address, pool.new_vault,
                           pool.old_vault, *new_destination, *old_destination, me);
  auto sent =
      send_migrate_transaction(opened.session, std::span(&ix, 1),
                               "Pool closed! Signature: ", SendFailureWords::TransactionFailed);
  // The send result is kept rather than returned at once, so that the rent message follows only a
  // successful close.
  if (!sent) return sent;
  stderr_write("Rent lamports returned to authority.\n");
  return {};
}

}  // namespace vmr
