// `vmr pool flash-loan` (also "flash"): borrows token0, token1 or both out of a two-token pool
// with the protocol's flash-loan instruction, sent alone. A flash loan must be repaid within the
// same transaction, so it is mostly taken by other programs; the preview says both.
#include <optional>

#include "core/config.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"
#include "pool/tx_frame.hpp"
#include "pool/unframed_steps.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kAmount0Option{"--amount0", OptionKind::Value};
constexpr OptionSpec kAmount1Option{"--amount1", OptionKind::Value};
constexpr OptionSpec kFlashLoanOptions[] = {kAmount0Option, kAmount1Option, kKeypairOption,
                                            kDryRunOption};

void print_flash_loan_preview(std::string_view pool_text, uint64_t amount0, uint64_t amount1,
                              bool dry_run) {
  print_flash_loan_heading();
  print_pool_field_w10(pool_text);
  eprint("Borrow 0: {}\n", amount0);
  eprint("Borrow 1: {}\n", amount1);
  stderr_write(
      "\nWARNING: Flash loans must be repaid in the same transaction!\n"
      "         Typically used by other programs via CPI.\n");
  if (dry_run) print_dry_run_mode_w10();
  stderr_write("\n");
}

}  // namespace

CommandResult pool_flash_loan(Args args) {
  auto scanned = scan_options(args, 1, kFlashLoanOptions, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const auto& words = scanned->positional();
  if (words.empty()) {
    print_error_pool_address_required();
    stderr_write("Usage: vmr pool flash-loan <pool> --amount0 <n> --amount1 <n>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  const uint64_t amount0 = scanned->number_or(kAmount0Option.name, 0);
  const uint64_t amount1 = scanned->number_or(kAmount1Option.name, 0);
  if (amount0 == 0 && amount1 == 0) {
    stderr_write("Error: At least one borrow amount required (--amount0 or --amount1)\n");
    return fail(Error::InvalidArgument);
  }
  FrameOptions options = frame_options(*scanned);
  options.priority_fee.reset();  // a flash loan takes no priority fee

  auto config = load_config_naming_keypair(options.keypair_path);
  if (!config) return fail(config.error());
  auto pool = pubkey_from_base58(pool_text);
  if (!pool) {
    print_error_invalid_pool_address_bare();
    return fail(Error::InvalidAddress);
  }
  auto signer = load_frame_signer(options.keypair_path, *config, kLoanRouteSignerMessages);
  if (!signer) return fail(signer.error());
  const Pubkey& user = signer->public_key;

  print_flash_loan_preview(pool_text, amount0, amount1, options.dry_run);
  const RpcClient client = rpc_client_for(*config);
  auto account = fetch_unchecked_pool(client, config->program_id, *pool, "Error: Pool not found\n");
  if (!account) return fail(account.error());
  auto tokens = derive_user_token_accounts(user, *account);
  if (!tokens) return fail(tokens.error());

  Instruction loan;
  build_flash_loan_ix(loan, config->program_id, *pool, account->vault0, account->vault1,
                      tokens->token0, tokens->token1, user, kTokenProgramId, amount0, amount1);
  const SendResult result =
      send_frame_transaction(client, std::span(&loan, 1), *signer, options, kComputeUnitsFlashLoan);
  return finish_frame_send(result, config->network, pool_text, std::nullopt);
}

}  // namespace vmr
