/*
 * Runs one authority subcommand from a description made of values and callbacks, and reads a pool
 * for its authority. Words, addresses, options, configuration and key pair are settled before the
 * RPC client is made; read_admin_pool then fetches the account and compares its authority with the
 * signer. The findings go into an AdminRun that is passed to prepare, preview, nothing_to_send and
 * build, in that order. The first refusal ends the run.
 */
#include "pool/admin_frame.hpp"

#include <vector>

#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// The authority subcommands word a key pair that does not load without its path.
void print_admin_keypair_load_error(std::string_view, Error error) {
  // The unnamed parameter is there to fit the load_failed callback; its value is deliberately left
  // out of the message.
  print_error_keypair_load_failed(error);
}

}  // namespace

Result<PoolAccount> read_admin_pool(const RpcClient& client, const Pubkey& program_id,
                                    const Pubkey& pool, const Pubkey& signer) {
  auto info = read_pool_account(client, program_id, pool, print_error_fetch_pool_failed,
                                Error::InvalidArgument);
  if (!info) return fail(info.error());
  // There are two layers: a failed read was handled above, while a successful read with an empty
  // optional means there is no such account.
  if (!info->has_value()) {
    print_error_pool_not_found();
    return fail(Error::InvalidArgument);
  }
  auto account = parse_pool_account((*info)->data);
  if (!account) {
    print_error_invalid_pool_data();
    return fail(Error::InvalidArgument);
  }
  // Needs the parsed account, so it comes last. The detail line prints the authority found in the
  // account, which tells the user which key pair to use.
  if (!pubkey_equal(account->authority, signer)) {
    print_error_not_pool_authority();
    print_pool_authority_detail(to_base58(account->authority));
    return fail(Error::NotAuthority);
  }
  return account;
}

CommandResult run_admin_subcommand(Args args, const AdminSubcommand& sub) {
  // args[0] is the subcommand word, hence the 1: two positionals need three words. This test also
  // protects the read of args[1] below, which relies on positional_words being at least 1.
  if (args.size() < 1 + sub.positional_words) {
    if (sub.missing_error != nullptr) sub.missing_error();
    stderr_write(sub.missing_usage);
    if (sub.missing_is_error) return fail(Error::MissingArgument);
    return {};
  }

  const std::string_view pool_text = args[1];
  auto pool = pubkey_from_base58(pool_text);
  if (!pool) {
    print_error_invalid_pool_address_quoted(pool_text);
    return fail(Error::InvalidAddress);
  }
  size_t option_start = 1 + sub.positional_words;
  if (sub.parse_positionals) {
    // The callback's index replaces the default, which lets a subcommand take an optional word and
    // move the start of the options past it.
    auto start = sub.parse_positionals(args);
    if (!start) return fail(start.error());
    option_start = *start;
  }

  // A vector, because the number of options varies: the three shared ones come first, then the
  // subcommand's own.
  std::vector<OptionSpec> specs = {sub.accepts_k ? kKeypairOrKOption : kKeypairOption,
                                   kPriorityFeeOption, kDryRunOption};
  specs.insert(specs.end(), sub.own_options.begin(), sub.own_options.end());
  auto scanned = scan_options(args, option_start, specs);
  if (!scanned) return fail(scanned.error());
  const FrameOptions options = frame_options(*scanned);

  auto config = load_config();
  if (!config) return fail(config.error());
  const auto keypair_path = frame_keypair_path(options.keypair_path, *config);
  if (!keypair_path) {
    if (sub.print_no_keypair != nullptr) {
      sub.print_no_keypair();
    } else {
      print_error_no_keypair();
    }
    return fail(Error::InvalidArgument);
  }
  const SignerMessages messages{.load_failed = print_admin_keypair_load_error,
                                .print_wallet = false};
  auto signer = load_frame_signer(keypair_path, *config, messages);
  if (!signer) return fail(signer.error());

  const RpcClient client = rpc_client_for(*config);
  std::optional<PoolAccount> account;
  if (sub.reads_pool) {
    auto read = read_admin_pool(client, config->program_id, *pool, signer->public_key);
    if (!read) return fail(read.error());
    account = std::move(*read);
  }

  // The pointers lead to locals of this function, so a callback must not keep them after the run.
  // The account pointer is null when reads_pool is false.
  const AdminRun run{
      .pool_text = pool_text,
      .pool = *pool,
      .program_id = config->program_id,
      .account = account ? &*account : nullptr,
      .signer = &*signer,
      .scanned = &*scanned,
      .dry_run = options.dry_run,
  };
  if (sub.prepare) {
    // The callback's failure is returned unchanged, before any preview line is printed.
    if (auto prepared = sub.prepare(run); !prepared) return prepared;
  }
  if (sub.preview) sub.preview(run);
  if (options.dry_run && sub.print_dry_run_line != nullptr) sub.print_dry_run_line();
  print_newline();
  // Also asked under a dry run. The line is written as it stands, so it must bring its own line
  // break.
  if (sub.nothing_to_send) {
    if (auto line = sub.nothing_to_send(run)) {
      stderr_write(*line);
      return {};
    }
  }

  Instruction ix;
  // Called without a test, unlike the optional callbacks, so a subcommand must set it; an empty
  // std::function throws std::bad_function_call.
  sub.build(run, ix);
  const SendResult result =
      send_frame_transaction(client, std::span(&ix, 1), *signer, options, sub.compute_units);
  return finish_frame_send(result, config->network, pool_text, std::nullopt);
}

}  // namespace vmr
