#include "pool/swap.hpp"

#include <optional>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/wrapped_sol.hpp"

namespace vmr {
namespace {

constexpr uint64_t kDefaultSlippageBps = 50;
constexpr uint8_t kSwapNextSteps = 3;

constexpr OptionSpec kSlippageOption{"--slippage", OptionKind::Value};
constexpr OptionSpec kFarmStateOption{"--farm-state", OptionKind::Value};
constexpr OptionSpec kSwapOptions[] = {kSlippageOption, kKeypairOption, kPriorityFeeOption,
                                       kFarmStateOption, kDryRunOption};

void print_swap_preview(bool zero_in, uint64_t amount, uint64_t expected, uint64_t min_out,
                        uint64_t slippage, std::optional<uint64_t> priority_fee) {
  StderrLock lock;
  lock.write("\n=== SWAP PREVIEW ===\n");
  lock.write(
      fmt::format("Direction:       Token {} -> Token {}\n", zero_in ? 0 : 1, zero_in ? 1 : 0));
  lock.write(fmt::format("Input:           {}\n", amount));
  lock.write(fmt::format("Expected Output: {}\n", expected));
  lock.write(fmt::format("Min Output:      {} ({} bps slippage)\n", min_out, slippage));
  if (priority_fee)
    lock.write(fmt::format("Priority Fee:    {} micro-lamports/CU\n", *priority_fee));
  lock.write("\n");
}

}  // namespace

CommandResult pool_swap(const Context& ctx, Args words) {
  if (words.size() < 3) {
    stderr_write(
        "Error: Pool address, direction, and amount required\n"
        "Usage: vmr pool swap <pool> <dir> <amount> [options]\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  auto direction = parse_swap_direction(words[1]);
  if (!direction) {
    eprint("Error: Direction must be '0to1' or '1to0', got '{}'\n", words[1]);
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_amount_word(words[2], "amount");
  if (!amount) return fail(amount.error());
  if (auto nonzero = print_error_cannot_be_zero(*amount, "swap amount"); !nonzero) return nonzero;

  auto scanned = scan_send_options(words, 3, kSwapOptions, {"vmr pool swap"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);
  const uint64_t slippage = scanned->number_or(kSlippageOption.name, kDefaultSlippageBps);
  // Each --farm-state value is decoded as it is met: a bad one stops the swap even when a later
  // occurrence would have replaced it.
  std::optional<Pubkey> farm_state;
  for (std::string_view text : scanned->values(kFarmStateOption.name)) {
    auto key = pubkey_from_base58(text);
    if (!key) {
      eprint("Error: Invalid farm-state address '{}'\n", text);
      return fail(Error::InvalidAddress);
    }
    farm_state = *key;
  }

  auto opened =
      open_pool_session(ctx, flags, kTradeSignerWording, *pool, pool_text, kTradePoolRead);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  const Pubkey& user = session.signer.public_key;

  auto tokens = derive_user_token_accounts(user, account);
  if (!tokens) return fail(tokens.error());
  const bool zero_in = *direction == SwapDirection::ZeroToOne;
  const Pubkey& input_mint = zero_in ? account.mint0 : account.mint1;
  const Pubkey& output_mint = zero_in ? account.mint1 : account.mint0;
  const Pubkey& input_account = zero_in ? tokens->token0 : tokens->token1;
  const Pubkey& output_account = zero_in ? tokens->token1 : tokens->token0;
  const bool wrap_input = is_wrapped_sol_mint(input_mint);
  const bool unwrap_output = is_wrapped_sol_mint(output_mint);

  // Wrapped SOL is not checked: its lamports are wrapped by this very transaction.
  if (!wrap_input) {
    auto held = fetch_token_account_amount(session.client, input_account);
    if (!held) {
      stderr_write("Warning: Could not verify source token balance (ATA may not exist)\n");
    } else if (*held < *amount) {
      eprint("Error: Insufficient balance. Have {}, need {}\n", *held, *amount);
      return fail(Error::InvalidArgument);
    }
  }

  const DirectedBalances reserves =
      directed_balances(*direction, account.balance0, account.balance1);
  auto expected =
      quote_swap_out_checked(reserves.in, reserves.out, *amount, account.amp, account.fee_bps);
  if (!expected) {
    stderr_write("Error: Math overflow in swap calculation\n");
    return fail(Error::InvalidArgument);
  }
  const uint64_t min_out = swap_min_out(*expected, slippage);
  print_swap_preview(zero_in, *amount, *expected, min_out, slippage, flags.priority_fee);

  const Pubkey& program = session.program_id();
  Instruction swap_ix;
  if (farm_state) {
    build_farm_swap_ix(swap_ix, program, *direction, *pool, account.vault0, account.vault1,
                       tokens->token0, tokens->token1, user, kTokenProgramId, *farm_state, *amount,
                       min_out, instruction_deadline());
    stderr_write("Farming: tracked swap (generic D_SWAP + FarmState account)\n");
  } else {
    build_swap_ix(swap_ix, program, *direction, *pool, account.vault0, account.vault1,
                  tokens->token0, tokens->token1, user, kTokenProgramId, *amount, min_out);
  }
  if (wrap_input) eprint("Auto-wrapping {} lamports SOL → WSOL\n", *amount);
  if (unwrap_output) stderr_write("Auto-unwrapping output WSOL → SOL\n");

  std::vector<Instruction> list;
  list.reserve(5);
  build_ata_create_idempotent_ix(list.emplace_back(), user, user, input_mint, kTokenProgramId);
  build_ata_create_idempotent_ix(list.emplace_back(), user, user, output_mint, kTokenProgramId);
  if (wrap_input) append_wrap_sol(list, user, input_account, *amount);
  list.push_back(swap_ix);
  if (unwrap_output) append_unwrap_sol(list, user, output_account);

  return send_and_report(session, list, kComputeUnitsSwap,
                         pool_next_steps(kSwapNextSteps, pool_text));
}

}  // namespace vmr
