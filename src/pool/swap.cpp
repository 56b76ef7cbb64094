#include "pool/swap.hpp"

#include <optional>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/slippage.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/wrapped_sol.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

constexpr uint8_t kSwapNextSteps = 3;

// The tolerance is the swap's protection: a value that is not whole basis points from 0 to 10000
// is refused, never read as the default, which could be looser than the one typed.
constexpr OptionSpec kSlippageOption{"--slippage", OptionKind::StrictNumber, {}, is_slippage_bps};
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

// What the words of a swap ask for.
struct SwapWords {
  std::string_view pool_text;
  Pubkey pool;
  SwapDirection direction;
  uint64_t amount;
  SendFlags flags;
  uint64_t slippage;
  std::optional<Pubkey> farm_state;  // a farm-tracked swap
};

// The words, judged in the order the messages promise: pool, direction, amount, then options.
Result<SwapWords> swap_words(Args words) {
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
    eprint("Error: Direction must be '0to1' or '1to0', got '{}'\n", shown_word(words[1]));
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_amount_word(words[2], "amount");
  if (!amount) return fail(amount.error());
  if (auto nonzero = print_error_cannot_be_zero(*amount, "swap amount"); !nonzero) {
    return fail(nonzero.error());
  }

  auto scanned = scan_send_options(words, 3, kSwapOptions, {"vmr pool swap"});
  if (!scanned) return fail(scanned.error());
  SwapWords w{.pool_text = pool_text,
              .pool = *pool,
              .direction = *direction,
              .amount = *amount,
              .flags = send_flags(*scanned),
              .slippage = kDefaultSwapSlippageBps,
              .farm_state = std::nullopt};
  if (auto typed = scanned->value(kSlippageOption.name)) w.slippage = *parse_slippage_bps(*typed);
  // Each --farm-state value is decoded as it is met: a bad one stops the swap even when a later
  // occurrence would have replaced it.
  for (std::string_view text : scanned->values(kFarmStateOption.name)) {
    auto key = pubkey_from_base58(text);
    if (!key) {
      eprint("Error: Invalid farm-state address '{}'\n", shown_address_word(text));
      return fail(Error::InvalidAddress);
    }
    w.farm_state = *key;
  }
  return w;
}

// The sides of the trade as the user's accounts see them.
struct SwapSides {
  Pubkey input_mint;
  Pubkey output_mint;
  Pubkey input_account;
  Pubkey output_account;
  bool wrap_input;     // SOL in: wrapped by the transaction itself
  bool unwrap_output;  // SOL out: unwrapped by it
};

SwapSides swap_sides(SwapDirection direction, const PoolAccount& account,
                     const UserTokenAccounts& tokens) {
  const bool zero_in = direction == SwapDirection::ZeroToOne;
  SwapSides sides{.input_mint = zero_in ? account.mint0 : account.mint1,
                  .output_mint = zero_in ? account.mint1 : account.mint0,
                  .input_account = zero_in ? tokens.token0 : tokens.token1,
                  .output_account = zero_in ? tokens.token1 : tokens.token0,
                  .wrap_input = false,
                  .unwrap_output = false};
  sides.wrap_input = is_wrapped_sol_mint(sides.input_mint);
  sides.unwrap_output = is_wrapped_sol_mint(sides.output_mint);
  return sides;
}

// The preview: the balance check, the quote from the pool as read and the preview block. Gives
// the least output the swap accepts; a swap quoted 0 is refused here.
Result<uint64_t> preview_swap(const SendSession& session, const PoolAccount& account,
                              const SwapWords& w, const SwapSides& sides) {
  // Wrapped SOL is not checked: its lamports are wrapped by this very transaction.
  if (!sides.wrap_input) {
    auto held = fetch_token_account_amount(session.client, sides.input_account);
    // An unreadable balance only warns: the account may simply not exist yet, and the program
    // refuses a swap the wallet cannot pay for anyway.
    if (!held) {
      stderr_write("Warning: Could not verify source token balance (ATA may not exist)\n");
    } else if (*held < w.amount) {
      eprint("Error: Insufficient balance. Have {}, need {}\n", *held, w.amount);
      return fail(Error::InvalidArgument);
    }
  }
  const DirectedBalances reserves =
      directed_balances(w.direction, account.balance0, account.balance1);
  auto expected =
      quote_swap_out_checked(reserves.in, reserves.out, w.amount, account.amp, account.fee_bps);
  if (!expected) {
    stderr_write("Error: Math overflow in swap calculation\n");
    return fail(Error::InvalidArgument);
  }
  if (auto paid = refuse_zero_quote(*expected); !paid) return fail(paid.error());
  // The minimum comes from the pool as read now; the chain refuses the swap if the pool moved
  // further than the slippage by the time it lands. The preview shows the minimum signed.
  const uint64_t min_out = swap_signed_min_out(*expected, w.slippage);
  print_swap_preview(w.direction == SwapDirection::ZeroToOne, w.amount, *expected, min_out,
                     w.slippage, w.flags.priority_fee);
  return min_out;
}

// The transaction: both token accounts made sure of, the SOL wrapped if it goes in, the swap (a
// farm-tracked one with --farm-state), the SOL unwrapped if it comes out.
std::vector<Instruction> build_swap_list(const Pubkey& program, const PoolAccount& account,
                                         const SwapWords& w, const UserTokenAccounts& tokens,
                                         const SwapSides& sides, const Pubkey& user,
                                         uint64_t min_out, int64_t deadline) {
  Instruction swap_ix;
  if (w.farm_state) {
    build_farm_swap_ix(swap_ix, program, w.direction, w.pool, account.vault0, account.vault1,
                       tokens.token0, tokens.token1, user, kTokenProgramId, *w.farm_state, w.amount,
                       min_out, deadline);
    stderr_write("Farming: tracked swap (generic D_SWAP + FarmState account)\n");
  } else {
    build_swap_ix(swap_ix, program, w.direction, w.pool, account.vault0, account.vault1,
                  tokens.token0, tokens.token1, user, kTokenProgramId, w.amount, min_out);
  }
  if (sides.wrap_input) eprint("Auto-wrapping {} lamports SOL → WSOL\n", w.amount);
  if (sides.unwrap_output) stderr_write("Auto-unwrapping output WSOL → SOL\n");

  // Both token accounts are created idempotently before the swap: the output one may not exist
  // yet, and the wrap needs the input one; on a wallet that has both they change nothing.
  std::vector<Instruction> list;
  list.reserve(5);
  build_ata_create_idempotent_ix(list.emplace_back(), user, user, sides.input_mint,
                                 kTokenProgramId);
  build_ata_create_idempotent_ix(list.emplace_back(), user, user, sides.output_mint,
                                 kTokenProgramId);
  if (sides.wrap_input) append_wrap_sol(list, user, sides.input_account, w.amount);
  list.push_back(swap_ix);
  if (sides.unwrap_output) append_unwrap_sol(list, user, sides.output_account);
  return list;
}

}  // namespace

// Words, then the pool read and the preview, then the transaction, then the send: nothing is read
// from the network before every word is judged.
CommandResult pool_swap(const Context& ctx, Args words) {
  auto w = swap_words(words);
  if (!w) return fail(w.error());
  auto opened =
      open_pool_session(ctx, w->flags, kTradeSignerWording, w->pool, w->pool_text, kTradePoolRead);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  const Pubkey& user = session.signer.public_key;
  auto tokens = derive_user_token_accounts(user, account);
  if (!tokens) return fail(tokens.error());
  const SwapSides sides = swap_sides(w->direction, account, *tokens);

  auto min_out = preview_swap(session, account, *w, sides);
  if (!min_out) return fail(min_out.error());
  const std::vector<Instruction> list =
      build_swap_list(session.program_id(), account, *w, *tokens, sides, user, *min_out,
                      instruction_deadline(session.client.seams));
  return send_and_report(session, list, kComputeUnitsSwap,
                         pool_next_steps(kSwapNextSteps, w->pool_text));
}

}  // namespace vmr
