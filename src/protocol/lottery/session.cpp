#include "protocol/lottery/session.hpp"

#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "protocol/lottery/printers.hpp"

namespace vmr {
namespace {

constexpr uint32_t kLotteryComputeUnits = 200'000;

SendOptions lottery_send_options() {
  SendOptions options;
  options.has_priority_fee = false;
  options.compute_unit_limit = kLotteryComputeUnits;
  options.confirm_timeout_ms = 30000;
  options.simulate_only = false;
  options.skip_confirm = false;
  options.max_attempts = 3;
  options.skip_preflight = false;
  return options;
}

}  // namespace

Result<LotterySession> open_lottery_session(Args words) {
  auto config = load_config();
  if (!config) return fail(config.error());
  auto path = find_keypair_arg(words, *config);
  if (!path) {
    print_error_no_keypair_env();
    return fail(Error::InvalidArgument);
  }
  auto keypair = load_keypair_file(*path);
  if (!keypair) {
    print_keypair_load_failed_from(*path);
    return fail(Error::FileNotFound);
  }
  RpcClient client = rpc_client_for(*config);
  return LotterySession{std::move(*config), std::move(client),
                        Signer{*keypair, keypair->public_key}};
}

Result<LotteryAccount> read_lottery(const LotterySession& session, const Pubkey& lottery) {
  auto account =
      rpc_get_program_account(session.client, lottery, session.config.program_id, std::nullopt);
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(lottery, session.config.program_id);
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    print_error_fetching_lottery(account.error());
    return fail(read_failure_error(account.error(), Error::RpcError));
  }
  if (!account->has_value()) {
    print_lottery_not_found();
    return fail(Error::AccountNotFound);
  }
  auto decoded = parse_lottery_account((*account)->data);
  if (!decoded) {
    print_invalid_lottery_account();
    return fail(Error::InvalidArgument);
  }
  return *decoded;
}

Result<PoolAccount> read_lottery_pool(const LotterySession& session, const Pubkey& pool,
                                      void (*print_missing)()) {
  auto account =
      rpc_get_program_account(session.client, pool, session.config.program_id, "confirmed");
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(pool, session.config.program_id);
    print_missing();
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    print_missing();
    return fail(read_failure_error(account.error(), Error::AccountNotFound));
  }
  auto decoded = account->has_value() ? parse_pool_account((*account)->data)
                                      : Result<PoolAccount>(fail(Error::AccountNotFound));
  if (!decoded) {
    print_missing();
    return fail(Error::AccountNotFound);
  }
  return *decoded;
}

Result<uint64_t> lottery_rent(const LotterySession& session, uint64_t size) {
  auto lamports = rpc_get_min_rent_exemption(session.client, size);
  if (!lamports) {
    print_error_rent_exempt_minimum();
    return fail(Error::RpcError);
  }
  return *lamports;
}

CommandResult send_lottery_transaction(const LotterySession& session,
                                       std::span<const Instruction> instructions,
                                       std::span<const Signer> extra_signers,
                                       const std::function<void()>& on_confirmed) {
  std::vector<Signer> signers;
  signers.reserve(1 + extra_signers.size());
  signers.push_back(session.signer);
  signers.insert(signers.end(), extra_signers.begin(), extra_signers.end());
  const SendResult result = send_and_confirm(session.client, instructions, session.signer.pubkey,
                                             signers, lottery_send_options());
  if (result.tag == SendResult::Tag::sent) {
    print_transaction_sent(to_base58(result.signature));
    if (!result.confirmed) return fail(Error::ConfirmationTimeout);
    on_confirmed();
    return {};
  }
  print_transaction_failed(result.message);
  return fail(send_result_to_error(result).value_or(Error::TransactionFailed));
}

}  // namespace vmr
