// `vmr ml log`: reads the brain account and shows what it holds; nothing is signed or sent.
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/ml/brain_report.hpp"
#include "protocol/ml/printers.hpp"
#include "protocol/ml/subcommands.hpp"

namespace vmr {

// The heading and the brain word are printed before the read, so a failed fetch leaves them above
// its error line.
CommandResult ml_log(const Context& ctx, Args args) {
  auto brain = required_address_word(args, {.missing = kBrainAddressRequiredLine,
                                            .usage = "Usage: vmr ml log <brain>\n",
                                            .invalid = kBrainAddressRefusal});
  if (!brain) return brain.error();
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  stderr_write("\n=== ML BRAIN STATE ===\n");
  print_field("Brain:", 12, args[0]);
  stderr_write("\n");

  // read_brain_account has already printed the reason for a failure, so just its code is passed
  // on.
  auto account = read_brain_account(ctx.rpc_client(*config), config->program_id, *brain);
  if (!account) return fail(account.error());
  print_ml_brain_state(account->data, account->lamports);
  return {};
}

Result<AccountInfo> read_brain_account(const RpcClient& client, const Pubkey& program_id,
                                       const Pubkey& brain) {
  auto account = rpc_get_program_account(client, brain, program_id, "confirmed");
  // This test has to precede the general one below, which would otherwise turn InvalidAccountData
  // into RpcError.
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(brain, program_id);
    return fail(Error::InvalidAccountData);
  }
  // Every other read error reaches the caller as RpcError; the printed line is where its own name
  // survives.
  if (!account) {
    eprint("Error fetching brain account: error.{}\n", error_name(account.error()));
    return fail(Error::RpcError);
  }
  // The read itself succeeded here; the empty inner optional means that no account exists at the
  // address.
  if (!account->has_value()) {
    stderr_write("Brain account not found. Has it been initialized?\n");
    return fail(Error::AccountNotFound);
  }
  return std::move(**account);
}

}  // namespace vmr
