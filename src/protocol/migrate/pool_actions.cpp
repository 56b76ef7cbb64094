// The migrate subcommands that act on an existing pool after reading it: deposit, swap, claim and
// close.
#include <fmt/format.h>

#include <array>
#include <string>

#include "core/clock.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/addresses.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/printers.hpp"
#include "protocol/migrate/subcommands.hpp"

namespace vmr {
namespace {

constexpr std::array<OptionSpec, 1> kKeypairOnly = {kMigrateKeypairOption};
constexpr std::array<OptionSpec, 3> kSwapOptions = {{
    kMigrateKeypairOption,
    // A minimum that does not parse is refused: reading it as 0 would drop the protection.
    {"--min-out", OptionKind::StrictNumber},
    {"--referrer", OptionKind::Value},
}};

// The pool read of these subcommands, with their shared messages.
const PoolReadWords kPoolReadWords = {print_error_fetching_pool, print_pool_not_found,
                                      print_error_parsing_pool};

// What a subcommand holds once its words, configuration, signer and pool are loaded.
struct PoolSession {
  ScannedOptions options;
  Config config;
  Keypair signer;
  Pubkey pool_address;
  MigrationPool pool;
  uint64_t amount = 0;  // the second word, for subcommands that take one
};

// The first steps of these subcommands: the words (`usage_line` when the pool, or the amount for
// `with_amount`, is missing), the options after them, the configuration, the key pair ("Use
// --keypair" words), the pool address and the amount (both decoded before any account is read),
// then the pool.
Result<PoolSession> open_pool_session(Args words, bool with_amount,
                                      std::span<const OptionSpec> option_table,
                                      std::string_view usage_line) {
  const size_t positional = with_amount ? 2 : 1;
  if (words.size() < positional) {
    stderr_write(usage_line);
    return fail(Error::InvalidArgument);
  }
  PoolSession s;
  auto scanned = scan_options(words, positional, option_table);
  if (!scanned) return fail(scanned.error());
  s.options = std::move(*scanned);
  auto config = load_config();
  if (!config) return fail(config.error());
  s.config = std::move(*config);
  auto signer = load_migrate_signer(s.options.value(kMigrateKeypairOption.name), s.config,
                                    NoKeypairWords::UseFlag);
  if (!signer) return fail(signer.error());
  s.signer = *signer;
  auto address = parse_migrate_address(words[0], print_invalid_pool_address);
  if (!address) return fail(address.error());
  s.pool_address = *address;
  if (with_amount) {
    auto amount = parse_migrate_amount(words[1]);
    if (!amount) return fail(amount.error());
    s.amount = *amount;
  }
  auto pool = read_migration_pool(rpc_client_for(s.config), s.config.program_id, s.pool_address,
                                  words[0], kPoolReadWords);
  if (!pool) return fail(pool.error());
  s.pool = *pool;
  return s;
}

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

CommandResult migrate_deposit(Args words) {
  auto session =
      open_pool_session(words, true, kKeypairOnly,
                        "Usage: vmr migrate deposit <pool_address> <amount> [--keypair <path>]\n");
  if (!session) return fail(session.error());
  const uint64_t amount = session->amount;
  const Pubkey& me = session->signer.public_key;

  auto source = derive_migration_token_account(me, session->pool.new_mint);
  if (!source) {
    stderr_write("Error deriving ATA\n");
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  build_migration_deposit_ix(ix, session->config.program_id, session->pool_address,
                             session->pool.new_vault, *source, me, amount);
  eprint("Depositing {} new tokens to migration pool...\n", amount);
  return send_migrate_transaction(
      session->config, session->signer, std::span(&ix, 1),
      "Deposit successful! Signature: ", SendFailureWords::TransactionFailed);
}

CommandResult migrate_swap(Args words) {
  auto session = open_pool_session(
      words, true, kSwapOptions,
      "Usage: vmr migrate swap <pool_address> <amount> [--min-out <amt>] [--referrer <addr>] "
      "[--keypair <path>]\n");
  if (!session) return fail(session.error());
  const uint64_t amount = session->amount;
  const uint64_t min_out = session->options.number_or("--min-out", 0);
  const Pubkey& me = session->signer.public_key;
  const MigrationPool& pool = session->pool;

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

  std::optional<Pubkey> link;
  if (auto referrer_text = session->options.value("--referrer")) {
    auto referrer = parse_migrate_address(*referrer_text, print_invalid_referrer);
    if (!referrer) return fail(referrer.error());
    auto derived = derive_reflink_pda(session->config.program_id, session->pool_address, *referrer);
    if (!derived) {
      print_error_deriving_reflink();
      return fail(Error::InvalidArgument);
    }
    link = derived->address;
  }
  Instruction ix;
  build_migration_swap_ix(ix, session->config.program_id, session->pool_address, pool.old_vault,
                          pool.new_vault, *user_old, *user_new, me, amount, min_out, link);
  eprint("Executing migration swap{}: {} old tokens -> new tokens...\n",
         link ? " with referral" : "", amount);
  return send_migrate_transaction(
      session->config, session->signer, std::span(&ix, 1),
      "Migration swap successful! Signature: ", SendFailureWords::TransactionFailed);
}

CommandResult migrate_claim(Args words) {
  auto session = open_pool_session(words, false, kKeypairOnly,
                                   "Usage: vmr migrate claim <pool_address> [--keypair <path>]\n");
  if (!session) return fail(session.error());
  const Pubkey& me = session->signer.public_key;

  auto record = derive_migration_claim_pda(session->config.program_id, session->pool_address, me);
  if (!record) {
    stderr_write("Error deriving claim PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto user_new = derive_migration_token_account(me, session->pool.new_mint);
  if (!user_new) {
    print_error_deriving_new_token_ata();
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  build_migration_claim_ix(ix, session->config.program_id, session->pool_address, record->address,
                           session->pool.new_vault, *user_new, me);
  stderr_write("Claiming vested migration tokens...\n");
  return send_migrate_transaction(
      session->config, session->signer, std::span(&ix, 1),
      "Claim successful! Signature: ", SendFailureWords::TransactionFailed);
}

CommandResult migrate_close(Args words) {
  auto session = open_pool_session(words, false, kKeypairOnly,
                                   "Usage: vmr migrate close <pool_address> [--keypair <path>]\n");
  if (!session) return fail(session.error());
  const Pubkey& me = session->signer.public_key;
  const MigrationPool& pool = session->pool;

  if (pool.authority != me) {
    eprint("Authority mismatch. Pool authority: {}\n", to_base58(pool.authority));
    return fail(Error::InvalidArgument);
  }
  const int64_t now = now_unix_seconds();
  if (now < pool.end_time) {
    eprint(
        "Warning: Pool end_time ({}) is in the future. Close will fail on-chain.\nCurrent time: "
        "{}\n\n",
        pool.end_time, now);
  }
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
  build_migration_close_ix(ix, session->config.program_id, session->pool_address, pool.new_vault,
                           pool.old_vault, *new_destination, *old_destination, me);
  auto sent =
      send_migrate_transaction(session->config, session->signer, std::span(&ix, 1),
                               "Pool closed! Signature: ", SendFailureWords::TransactionFailed);
  if (!sent) return sent;
  stderr_write("Rent lamports returned to authority.\n");
  return {};
}

}  // namespace vmr
