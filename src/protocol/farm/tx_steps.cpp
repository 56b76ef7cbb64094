/*
 * Carries a farm transaction from its command words to the printed report in small steps. Scanning
 * and parsing settle the options, the amount and the farm address; open_farm_tx then loads
 * configuration and signer, reads the farm account and bundles them into a FarmTx, from which the
 * derive functions take their seeds. send_farm_transaction signs and sends with that same session.
 * Failures travel up as Results, and open_farm_tx passes on the errors of its two steps without
 * printing again.
 */
#include "protocol/farm/tx_steps.hpp"

#include <fmt/format.h>

#include "core/keypair_file.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_engine.hpp"
#include "core/send_result.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/addresses.hpp"

namespace vmr {
namespace {

// Has the shape read_pool_account expects of its callback, so that read_farm can use the same
// reader as read_farm_pool with wording of its own.
void print_error_fetching_farm(Error e) {
  eprint("Error fetching farm: error.{}\n", error_name(e));
}

}  // namespace

Result<FarmTxOptions> scan_farm_tx_options(Args words, size_t start) {
  static constexpr OptionSpec kOptions[] = {
      {"--keypair", OptionKind::Value},
      {"--priority-fee", OptionKind::Value},
      {"--dry-run", OptionKind::Flag},
  };
  auto scanned = scan_options(words, start, kOptions);
  if (!scanned) return fail(scanned.error());
  FarmTxOptions options;
  options.keypair = scanned->value("--keypair");
  // A value that is not a decimal u64, such as `fast`, leaves priority_fee empty and the scan
  // still succeeds, so the send goes on as if the option had not been given.
  if (auto fee = scanned->value("--priority-fee")) {
    if (auto parsed = parse_decimal<uint64_t>(*fee)) options.priority_fee = *parsed;
  }
  options.dry_run = scanned->has("--dry-run");
  return options;
}

Result<uint64_t> parse_farm_amount(std::string_view text, std::string_view name) {
  auto amount = parse_decimal<uint64_t>(text);
  if (!amount) {
    print_error_invalid_amount_quoted(text);
    return fail(Error::InvalidArgument);
  }
  // Zero is tested only after parsing succeeded, so `0` gets the message that carries `name`,
  // while `abc` gets the one that quotes the text.
  if (auto nonzero = print_error_cannot_be_zero(*amount, name); !nonzero) {
    return fail(nonzero.error());
  }
  return *amount;
}

Result<Pubkey> parse_farm_address(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    eprint("Error: Invalid farm address '{}'\n", text);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

Result<FarmSession> open_farm_session(std::optional<std::string_view> keypair,
                                      void (*print_no_keypair)()) {
  auto config = load_config();
  if (!config) return fail(config.error());
  std::optional<std::string_view> path = keypair;
  // The option wins over the configured path. `path` is only a view, here into `config`, so the
  // key pair must be loaded before `config` is moved into the session below.
  if (!path && config->keypair_path) path = *config->keypair_path;
  if (!path) {
    // Called without a null check, so callers must pass a function.
    print_no_keypair();
    return fail(Error::InvalidArgument);
  }
  auto loaded = load_keypair_file(*path);
  if (!loaded) {
    print_error_keypair_load_failed(loaded.error());
    return fail(loaded.error());
  }
  RpcClient client = rpc_client_for(*config);
  Signer signer{*loaded, loaded->public_key};
  return FarmSession{std::move(*config), std::move(signer), std::move(client)};
}

Result<FarmAccount> read_farm(const FarmSession& session, const Pubkey& farm) {
  auto account = read_pool_account(session.client, session.config.program_id, farm,
                                   print_error_fetching_farm, Error::RpcError);
  if (!account) return fail(account.error());
  // There are two layers: a failed Result means the read itself did not succeed, while an empty
  // optional inside it means the read worked and found no account.
  if (!account->has_value()) {
    stderr_write("Error: Farm not found\n");
    return fail(Error::InvalidArgument);
  }
  auto parsed = parse_farm_account((*account)->data);
  if (!parsed) {
    stderr_write("Error: Invalid farm data\n");
    return fail(Error::InvalidArgument);
  }
  return *parsed;
}

Result<FarmTx> open_farm_tx(const Pubkey& farm, const FarmTxOptions& options,
                            void (*print_no_keypair)()) {
  auto session = open_farm_session(options.keypair, print_no_keypair);
  if (!session) return fail(session.error());
  // The farm is read through the session while this function still owns it; the session moves into
  // the FarmTx only afterwards.
  auto account = read_farm(*session, farm);
  if (!account) return fail(account.error());
  return FarmTx{std::move(*session), farm, *account};
}

Result<ProgramAddress> derive_farm_position(const FarmTx& tx) {
  auto position =
      derive_user_position_pda(tx.session.config.program_id, tx.farm, tx.session.signer.pubkey);
  if (!position) {
    stderr_write("Error: Failed to derive user position PDA\n");
    return fail(Error::InvalidArgument);
  }
  return *position;
}

Result<FarmRewardAccounts> derive_farm_reward_accounts(const FarmTx& tx) {
  // Pool and reward mint come from the decoded farm account, not from the command's words, so the
  // vault belongs to the farm that was read.
  auto vault =
      derive_farm_vault_pda(tx.session.config.program_id, tx.account.pool, tx.account.reward_mint);
  if (!vault) {
    stderr_write("Error: Failed to derive reward vault PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto user_account = derive_ata(tx.session.signer.pubkey, tx.account.reward_mint, kTokenProgramId);
  if (!user_account) {
    stderr_write("Error: Failed to derive reward ATA\n");
    return fail(Error::InvalidArgument);
  }
  return FarmRewardAccounts{vault->address, *user_account};
}

Result<PoolAccount> read_farm_pool(const FarmSession& session, const Pubkey& pool,
                                   std::string_view not_found_line, Error fetch_error) {
  auto account = read_pool_account(session.client, session.config.program_id, pool,
                                   print_error_fetching_pool, fetch_error);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    stderr_write(not_found_line);
    return fail(Error::InvalidArgument);
  }
  return load_farm_pool((*account)->data);
}

// 1'500'000'000 raw gives "1.5000", 1'234'567'890 rounds to "1.2346" and 49'999 shows as "0.0000".
// A double is exact only up to 2^53 raw units, so the text is for display, not for computing
// amounts.
std::string farm_lp_text(uint64_t raw) {
  return fmt::format("{:.4f}", static_cast<double>(raw) / 1e9);
}

CommandResult send_farm_transaction(const FarmSession& session,
                                    std::span<const Instruction> instructions,
                                    const FarmTxOptions& options, uint32_t compute_unit_limit) {
  SendOptions send;
  send.compute_unit_limit = compute_unit_limit;
  send.confirm_timeout_ms = 30'000;
  send.max_attempts = 3;
  send.simulate_only = options.dry_run;
  // Tests for presence, not for a non-zero value: `--priority-fee 0` still sets has_priority_fee,
  // unlike leaving the option out.
  if (options.priority_fee) {
    send.priority_fee = *options.priority_fee;
    send.has_priority_fee = true;
  }
  const std::array<Signer, 1> signers = {session.signer};
  const SendResult result =
      send_and_confirm(session.client, instructions, session.signer.pubkey, signers, send);
  // Printed before the result becomes an error, so a failed send gets its report too.
  print_send_result(result, session.config.network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  return {};
}

void print_farm_next_steps(uint8_t action, std::string_view farm_text) {
  NextSteps steps;
  steps.args[kSlotFarm] = farm_text;
  steps.action = action;
  print_next_steps(steps);
}

}  // namespace vmr
