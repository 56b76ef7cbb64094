/*
 * Turns the command words into a single flash-loan instruction and sends it. The words are scanned
 * and the amounts checked first; then the session opens with its signer, the preview is printed
 * and the pool account is read for its vaults. Each step returns its error at once, so the send is
 * reached only when all the earlier steps have succeeded.
 */
#include "pool/flash_loan.hpp"

#include <optional>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// A borrow amount that does not read is refused, never borrowed as 0.
constexpr OptionSpec kAmount0Option{"--amount0", OptionKind::StrictNumber};
constexpr OptionSpec kAmount1Option{"--amount1", OptionKind::StrictNumber};
constexpr OptionSpec kFlashLoanOptions[] = {kAmount0Option, kAmount1Option, kKeypairOption,
                                            kDryRunOption};

void print_flash_loan_preview(std::string_view pool_text, uint64_t amount0, uint64_t amount1,
                              bool dry_run) {
  stderr_write("\n=== FLASH LOAN ===\n");
  print_field("Pool:", 10, pool_text);
  eprint("Borrow 0: {}\n", amount0);
  eprint("Borrow 1: {}\n", amount1);
  stderr_write(
      "\nWARNING: Flash loans must be repaid in the same transaction!\n"
      "         Typically used by other programs via CPI.\n");
  print_preview_end(dry_run, 10);
}

}  // namespace

CommandResult pool_flash_loan(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kFlashLoanOptions, {"vmr pool flash-loan", 1},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const auto& positional = scanned->positional();
  if (positional.empty()) {
    print_error_pool_address_required();
    stderr_write("Usage: vmr pool flash-loan <pool> --amount0 <n> --amount1 <n>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = positional[0];
  // An absent option counts as 0, so `--amount0 500` alone gives 500 and 0, a loan of token0 only.
  const uint64_t amount0 = scanned->number_or(kAmount0Option.name, 0);
  const uint64_t amount1 = scanned->number_or(kAmount1Option.name, 0);
  // A typed 0 is refused just like a missing option. Checking before the session opens means an
  // empty loan fails without it.
  if (amount0 == 0 && amount1 == 0) {
    stderr_write("Error: At least one borrow amount required (--amount0 or --amount1)\n");
    return fail(Error::InvalidArgument);
  }
  // No priority fee: its option is not in the table.
  const SendFlags flags = send_flags(*scanned);

  auto opened =
      open_session_naming_pool(ctx, flags, kLoanSignerWording, pool_text, PoolWordRefusal::Bare);
  if (!opened) return fail(opened.error());
  // Both names refer into `opened`, and `user` into the session, so `opened` has to stay alive
  // until the send.
  const auto& [session, pool] = *opened;
  const Pubkey& user = session.signer.public_key;

  // Printed before the pool is read, so a read or derivation error can still follow the preview.
  print_flash_loan_preview(pool_text, amount0, amount1, flags.dry_run);
  auto account = read_pool(session.client, session.program_id(), pool, pool_text, kPlainPoolRead);
  if (!account) return fail(account.error());
  auto tokens = derive_user_token_accounts(user, *account);
  if (!tokens) return fail(tokens.error());

  Instruction loan;
  // The vaults come from the pool account just read, the user's accounts from the signer and that
  // same record. Token0 precedes token1 in both pairs.
  build_flash_loan_ix(loan, session.program_id(), pool, account->vault0, account->vault1,
                      tokens->token0, tokens->token1, user, kTokenProgramId, amount0, amount1);
  return send_and_report(session, std::span(&loan, 1), kComputeUnitsFlashLoan);
}

}  // namespace vmr
