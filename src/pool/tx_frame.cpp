/*
 * Carries a sending pool subcommand from its words to its final result. Small parsers check the
 * pool address and the numbers, then opening the pool loads the configuration, the signer and the
 * pool account, and the later steps derive token accounts, send and report. Helpers print their
 * own message at the point of failure and return an error code, so a caller only passes the error
 * on and must not print it again. No state is kept between steps; what later ones need travels in
 * the returned values.
 */
#include "pool/tx_frame.hpp"

#include "core/accounts/pool_account.hpp"
#include "core/instruction.hpp"
#include "core/keypair_file.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/well_known.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"

namespace vmr {

// Both keypair option specs carry the name "--keypair", so this one lookup also serves subcommands
// that accept "-k". The path is a view, so the scanned words must outlive the result.
FrameOptions frame_options(const ScannedOptions& scanned) {
  return FrameOptions{
      .keypair_path = scanned.value(kKeypairOption.name),
      .priority_fee = scanned.number(kPriorityFeeOption.name),
      .dry_run = scanned.has(kDryRunOption.name),
  };
}

CommandResult frame_missing_arguments(std::string_view error_line, std::string_view usage_line) {
  // Held across both writes so that the error and its usage line come out together.
  StderrLock lock;
  lock.write(error_line);
  lock.write(usage_line);
  return fail(Error::MissingArgument);
}

Result<Pubkey> parse_frame_pool(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    print_error_invalid_pool_address_quoted(text);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

Result<uint64_t> parse_frame_number(std::string_view text, std::string_view what) {
  auto n = parse_pool_u64(text);
  if (!n) {
    eprint("Error: Invalid {} '{}' - must be a positive integer\n", what, text);
    return fail(Error::InvalidArgument);
  }
  return *n;
}

CommandResult check_frame_nonzero(uint64_t value, std::string_view name) {
  return print_error_cannot_be_zero(value, name);
}

// The result views either the option's text or the string inside `config`, so it must not outlive
// them. The option wins outright: if its file fails to load, the configured path is not tried.
std::optional<std::string_view> frame_keypair_path(std::optional<std::string_view> option,
                                                   const Config& config) {
  if (option) return option;
  if (config.keypair_path) return std::string_view(*config.keypair_path);
  return std::nullopt;
}

Result<Keypair> load_frame_signer(std::optional<std::string_view> option, const Config& config,
                                  const SignerMessages& messages) {
  auto path = frame_keypair_path(option, config);
  if (!path) {
    messages.no_keypair();
    return fail(Error::InvalidArgument);
  }
  auto keypair = load_keypair_file(*path);
  if (!keypair) {
    // The cause of the failure goes to the printer only; the caller sees InvalidArgument.
    messages.load_failed(*path, keypair.error());
    return fail(Error::InvalidArgument);
  }
  if (messages.print_wallet) print_wallet_field(to_base58(keypair->public_key));
  return keypair;
}

CommandResult finish_frame_send(const SendResult& result, std::string_view network,
                                std::string_view pool_text,
                                std::optional<uint8_t> next_steps_action) {
  // Printed before the error check, so that a failed send is reported too.
  print_send_result(result, network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  if (next_steps_action) {
    NextSteps steps;
    steps.args[kSlotPool] = pool_text;
    steps.action = *next_steps_action;
    print_next_steps(steps);
  }
  return {};
}

Result<PoolAccount> fetch_frame_pool(const RpcClient& client, const Pubkey& program_id,
                                     const Pubkey& pool, std::string_view pool_text) {
  // The error returned here is the one the read chose, not a fixed code, so callers can tell a
  // network failure from a bad argument.
  auto account = read_pool_account(client, program_id, pool, print_error_fetch_pool_failed,
                                   Error::InvalidArgument);
  if (!account) return fail(account.error());
  // The read succeeded but found no account, which is a different case from a failed read.
  if (!account->has_value()) {
    print_error_pool_not_found_at(pool_text);
    return fail(Error::InvalidArgument);
  }
  auto decoded = parse_pool_account((*account)->data);
  if (!decoded) {
    print_error_not_a_pool();
    return fail(Error::InvalidArgument);
  }
  // The flag is known only after decoding, so this check comes last; a paused pool never reaches
  // the send steps.
  if (decoded->paused) {
    print_error_pool_paused();
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

Result<FramePoolSession> open_frame_pool(const FrameOptions& options, const Pubkey& pool,
                                         std::string_view pool_text) {
  // The local steps come first, so a bad configuration or keypair ends the command before any
  // network read.
  auto config = load_config();
  if (!config) return fail(config.error());
  auto signer = load_frame_signer(options.keypair_path, *config);
  if (!signer) return fail(signer.error());
  RpcClient client = rpc_client_for(*config);
  auto account = fetch_frame_pool(client, config->program_id, pool, pool_text);
  if (!account) return fail(account.error());
  // The configuration is moved only here, after the client and the pool read have used it.
  return FramePoolSession{std::move(*config), *signer, std::move(client), *account};
}

// Only computes addresses: with no client at hand, it can't tell whether the accounts exist. The
// token program is part of the derivation, so a mint owned by another token program would have a
// different address.
Result<UserTokenAccounts> derive_user_token_accounts(const Pubkey& user, const PoolAccount& pool) {
  auto token0 = derive_ata(user, pool.mint0, kTokenProgramId);
  if (!token0) {
    print_error_token0_ata();
    return fail(Error::InvalidArgument);
  }
  auto token1 = derive_ata(user, pool.mint1, kTokenProgramId);
  if (!token1) {
    print_error_token1_ata();
    return fail(Error::InvalidArgument);
  }
  return UserTokenAccounts{*token0, *token1};
}

SendResult send_frame_transaction(const RpcClient& client,
                                  std::span<const Instruction> instructions, const Keypair& signer,
                                  const FrameOptions& options, uint32_t compute_unit_limit) {
  SendOptions send;
  send.priority_fee = options.priority_fee.value_or(0);
  // The flag keeps an absent fee apart from an explicit fee of 0, which value_or alone would
  // merge.
  send.has_priority_fee = options.priority_fee.has_value();
  send.compute_unit_limit = compute_unit_limit;
  send.confirm_timeout_ms = 30000;
  send.simulate_only = options.dry_run;
  send.skip_confirm = false;
  send.max_attempts = 3;
  send.skip_preflight = false;
  // The one signer is also the fee payer passed below.
  const Signer signers[] = {Signer{signer, signer.public_key}};
  return send_and_confirm(client, instructions, signer.public_key, signers, send);
}

}  // namespace vmr
