/*
 * Turns the words of a flash borrow into one sent instruction. flash_borrow first checks the pool
 * address, the options and the amounts, which needs no network, then opens the send session and
 * reads the pool. The pool account supplies the balances for the fee preview and the vaults and
 * mints for the instruction, so nothing is printed or built before that read succeeds. The
 * estimate is shown to the user only; the instruction carries just the two amounts.
 */
#include "protocol/flashroute/flash.hpp"

#include <algorithm>
#include <optional>

#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/send_session.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_read.hpp"
#include "protocol/flashroute/options.hpp"

namespace vmr {
namespace {

constexpr uint32_t kFlashComputeUnits = 400'000;

constexpr uint64_t kBaseFeeBps = 9;
constexpr uint64_t kMaxFeeBps = 100;

constexpr OptionSpec kAmount0Option{"--amount0", OptionKind::Value};
constexpr OptionSpec kAmount1Option{"--amount1", OptionKind::Value};
constexpr OptionSpec kBorrowOptions[] = {kAmount0Option, kAmount1Option, kKeypairOption,
                                         kFlashRoutePriorityFeeOption, kDryRunOption};

// Ties each numeric option to the line printed when its value is malformed; an option that takes a
// number but is missing here would not be covered by check_number_options.
constexpr NumberOption kBorrowNumbers[] = {
    {kAmount0Option.name, "Error: Invalid amount0 value\n"},
    {kAmount1Option.name, "Error: Invalid amount1 value\n"},
    {kFlashRoutePriorityFeeOption.name, kInvalidPriorityFeeLine},
};

constexpr AccountReadWording kBorrowPoolRead{
    .fetch_failed = "Error fetching pool: {error}\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "Error: Pool account not found\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = "Error: Failed to parse pool data\n",
};

void print_borrow_preview(std::string_view pool_text, uint64_t amount0, uint64_t amount1,
                          const FlashFeeEstimate& estimate) {
  stderr_write("\n=== FLASH LOAN ===\n");
  print_field("Pool:", 10, pool_text);
  eprint("Amount0:  {} (token0)\n", amount0);
  eprint("Amount1:  {} (token1)\n", amount1);
  eprint("Estimated fee: ~{} bps ({} tokens)\n", estimate.fee_bps, estimate.fee);
  stderr_write(
      "\n⚠️  WARNING: Flash loans require repayment in the same transaction!\n"
      "This command only initiates the loan. You must handle repayment via CPI.\n\n");
}

}  // namespace

FlashFeeEstimate estimate_flash_fee(uint64_t amount0, uint64_t amount1, uint64_t balance0,
                                    uint64_t balance1) {
  // Raw units of both tokens are simply added, without regard to price or decimals. One operand is
  // widened first, so that the sum is already computed in 128 bits.
  const u128 loan = static_cast<u128>(amount0) + amount1;
  const u128 reserves = static_cast<u128>(balance0) + balance1;
  const uint64_t span = kMaxFeeBps - kBaseFeeBps;
  // The division truncates, so 9'999 out of 1'000'000 counts as 0 percent and 10'000 as 1. Empty
  // reserves take the whole span of 91, which avoids dividing by zero and gives the maximum rate.
  const u128 percent = reserves == 0 ? span : loan * 100 / reserves;
  // The cap is applied before the narrowing cast, because a huge loan against tiny reserves gives
  // a percentage beyond 64 bits. A loan of 91 percent reaches 9 + 91 = 100 bps, and a larger one
  // stays there.
  const uint64_t fee_bps = kBaseFeeBps + static_cast<uint64_t>(std::min<u128>(percent, span));
  // At most 100 x (2^65 - 2) / 10000, which fits 64 bits.
  return {fee_bps, static_cast<uint64_t>(loan * fee_bps / 10000)};
}

CommandResult flash_borrow(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr flash borrow <pool> --amount0 <n> --amount1 <n>\n",
                          Error::MissingArgument, kPoolWordBare));
  if (!pool) return pool.error();
  // Reading words[0] relies on the check above having found a pool word.
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kBorrowOptions, {"vmr flash borrow"});
  if (!scanned) return fail(scanned.error());
  // Malformed numbers end the command here, so the 0 that number_or falls back to below stands for
  // an option left out and not for a typing mistake.
  if (auto checked = check_number_options(*scanned, kBorrowNumbers); !checked) {
    return fail(checked.error());
  }
  const uint64_t amount0 = scanned->number_or(kAmount0Option.name, 0);
  const uint64_t amount1 = scanned->number_or(kAmount1Option.name, 0);
  // One zero is fine, since a loan may take a single token; only a loan of nothing is refused.
  if (amount0 == 0 && amount1 == 0) {
    stderr_write("Error: Must specify at least one amount (--amount0 or --amount1)\n");
    return fail(Error::InvalidArgument);
  }

  // Opened only now, so that wrong words are reported without loading a signer.
  auto session = open_send_session(ctx, flash_route_send_flags(*scanned), kFlashRouteSignerWording);
  if (!session) return fail(session.error());
  auto account =
      read_pool(session->client, session->program_id(), *pool, pool_text, kBorrowPoolRead);
  if (!account) return fail(account.error());

  print_borrow_preview(pool_text, amount0, amount1,
                       estimate_flash_fee(amount0, amount1, account->balance0, account->balance1));

  const Pubkey& user = session->signer.public_key;
  // Both token accounts are derived even when one amount is 0, because the instruction takes the
  // pair in either case.
  auto token0 = derive_ata(user, account->mint0, kTokenProgramId);
  if (!token0) {
    stderr_write("Error deriving token0 ATA\n");
    return fail(Error::CommandFailed);
  }
  auto token1 = derive_ata(user, account->mint1, kTokenProgramId);
  if (!token1) {
    stderr_write("Error deriving token1 ATA\n");
    return fail(Error::CommandFailed);
  }

  Instruction loan;
  build_flash_loan_ix(loan, session->program_id(), *pool, account->vault0, account->vault1, *token0,
                      *token1, user, kTokenProgramId, amount0, amount1);
  stderr_write(
      "Note: flash loans are disabled in the deployed program since velmor.c 121f5986 (C22: a "
      "borrow\n"
      "      did not have to be repaid). Expect program error 6000, which the error table names\n"
      "      \"pool is paused\": here it means the flashloan instruction is turned off, not this "
      "pool.\n");
  // The single instruction is passed as a span of length one over the local `loan`, which has to
  // stay alive until the send returns.
  return send_and_report(*session, std::span(&loan, 1), kFlashComputeUnits);
}

}  // namespace vmr
