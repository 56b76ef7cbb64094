#include "protocol/migrate/conventions.hpp"

#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/send_engine.hpp"
#include "core/signer.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"
#include "protocol/migrate/printers.hpp"

namespace vmr {

Result<Keypair> load_migrate_signer(std::optional<std::string_view> keypair_option,
                                    const Config& config, NoKeypairWords words) {
  std::optional<std::string_view> path = keypair_option;
  if (!path && config.keypair_path) path = *config.keypair_path;
  if (!path) {
    if (words == NoKeypairWords::UseFlag) {
      print_no_keypair_use_flag();
    } else {
      print_no_keypair_specified_plain();
    }
    return fail(Error::InvalidArgument);
  }
  auto keypair = load_keypair_file(*path);
  if (!keypair) {
    print_keypair_load_error(keypair.error());
    return fail(Error::InvalidArgument);
  }
  return keypair;
}

Result<MigrationPool> read_migration_pool(const RpcClient& client, const Pubkey& program_id,
                                          const Pubkey& pool, std::string_view pool_text,
                                          const PoolReadWords& words) {
  auto account = read_pool_account(client, program_id, pool, words.read_failed, Error::RpcError);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    words.not_found(pool_text);
    return fail(Error::AccountNotFound);
  }
  auto decoded = parse_migration_pool_account((*account)->data);
  if (!decoded) {
    words.parse_failed(decoded.error());
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

Result<uint64_t> parse_migrate_amount(std::string_view text) {
  auto amount = parse_pool_u64(text);
  if (!amount) {
    print_invalid_amount(text);
    return fail(Error::InvalidArgument);
  }
  return amount;
}

Result<Pubkey> parse_migrate_address(std::string_view text,
                                     void (*print_invalid)(std::string_view)) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    print_invalid(text);
    return fail(Error::InvalidArgument);
  }
  return key;
}

CommandResult send_migrate_transaction(const Config& config, const Keypair& signer,
                                       std::span<const Instruction> instructions,
                                       std::string_view success_text,
                                       SendFailureWords failure_words) {
  SendOptions options;
  options.compute_unit_limit = 200'000;
  options.confirm_timeout_ms = 30'000;
  options.max_attempts = 3;
  const Signer signers[] = {{signer, signer.public_key}};
  const SendResult result =
      send_and_confirm(rpc_client_for(config), instructions, signer.public_key, signers, options);
  switch (result.tag) {
    case SendResult::Tag::sent:
      if (!result.confirmed) {
        eprint("Transaction sent but not confirmed: {}\n", to_base58(result.signature));
        return fail(Error::ConfirmationTimeout);
      }
      eprint("{}{}\n", success_text, to_base58(result.signature));
      return {};
    case SendResult::Tag::simulated:
      print_simulation_outcome(result.success);
      return {};
    case SendResult::Tag::failed:
      if (failure_words == SendFailureWords::TransactionFailed) {
        print_transaction_failed(result.message);
      } else {
        print_failed_message(result.message);
      }
      return fail(*send_result_to_error(result));
  }
  return fail(Error::TransactionFailed);
}

}  // namespace vmr
