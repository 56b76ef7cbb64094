/*
 * Opens the session a lottery subcommand sends with, reads the accounts it needs through that
 * session's client, and sends its transaction. The session comes first, because the reads, the
 * rent lookup and the send all take it; open_lottery_session joins it to the decoded lottery. The
 * reads and the send print their own failure line before they return an error code, so a caller
 * has only to pass the code on.
 */
#include "protocol/lottery/session.hpp"

#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/lottery/printers.hpp"

namespace vmr {
namespace {

constexpr uint32_t kLotteryComputeUnits = 200'000;

}  // namespace

Result<SendSession> open_lottery_send_session(const Context& ctx,
                                              std::optional<std::string_view> keypair_path) {
  const SendFlags flags{
      .keypair_path = keypair_path,
      .priority_fee = std::nullopt,
      .dry_run = false,
  };
  return open_send_session(ctx, flags, kLotterySignerWording);
}

Result<LotterySession> open_lottery_session(const Context& ctx,
                                            std::optional<std::string_view> keypair_path,
                                            const Pubkey& lottery) {
  auto session = open_lottery_send_session(ctx, keypair_path);
  if (!session) return fail(session.error());
  auto account = read_lottery(*session, lottery);
  if (!account) return fail(account.error());
  // The session is moved out last, after read_lottery has finished using it.
  return LotterySession{std::move(*session), lottery, *account};
}

Result<LotteryAccount> read_lottery(const SendSession& session, const Pubkey& lottery) {
  auto account =
      rpc_get_program_account(session.client, lottery, session.program_id(), std::nullopt);
  // Must be tested before the general failure below, which would report an account of another
  // owner as a fetch error.
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(lottery, session.program_id());
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    print_error_fetching_lottery(account.error());
    return fail(read_failure_error(account.error(), Error::RpcError));
  }
  // The read itself succeeded here: an absent account is an empty optional, not an error.
  if (!account->has_value()) {
    stderr_write("Lottery not found.\n");
    return fail(Error::AccountNotFound);
  }
  auto decoded = parse_lottery_account((*account)->data);
  if (!decoded) {
    stderr_write("Invalid lottery account.\n");
    return fail(Error::InvalidArgument);
  }
  return *decoded;
}

Result<PoolAccount> read_lottery_pool(const SendSession& session, const Pubkey& pool,
                                      std::string_view missing_line) {
  auto account = rpc_get_program_account(session.client, pool, session.program_id(), "confirmed");
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(pool, session.program_id());
    stderr_write(missing_line);
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    stderr_write(missing_line);
    return fail(read_failure_error(account.error(), Error::AccountNotFound));
  }
  // An absent account is turned into a failed result, so that it shares the branch below with data
  // that does not decode.
  auto decoded = account->has_value() ? parse_pool_account((*account)->data)
                                      : Result<PoolAccount>(fail(Error::AccountNotFound));
  if (!decoded) {
    stderr_write(missing_line);
    return fail(Error::AccountNotFound);
  }
  return *decoded;
}

Result<uint64_t> lottery_rent(const SendSession& session, uint64_t size) {
  auto lamports = rpc_get_min_rent_exemption(session.client, size);
  if (!lamports) {
    stderr_write("Error: could not read the rent-exempt minimum.\n");
    return fail(Error::RpcError);
  }
  return *lamports;
}

CommandResult send_lottery_transaction(const SendSession& session,
                                       std::span<const Instruction> instructions,
                                       std::span<const Signer> co_signers,
                                       const std::function<void()>& on_confirmed) {
  const SendResult result =
      send_in_session(session, instructions, kLotteryComputeUnits, co_signers);
  if (result.tag == SendResult::Tag::sent) {
    eprint("\nTransaction sent: {}\n", to_base58(result.signature));
    // The signature is known but the outcome is not, so the callback, whose lines tell of success,
    // is not run.
    if (!result.confirmed) return fail(Error::ConfirmationTimeout);
    on_confirmed();
    return {};
  }
  eprint("Transaction failed: {}\n", result.message);
  // The fallback applies when the send result maps to no error of its own.
  return fail(send_result_to_error(result).value_or(Error::TransactionFailed));
}

}  // namespace vmr
