/*
 * Turns a pool address, a direction and an amount into a swap quote on the screen. pool_quote
 * checks the words first, then the configuration, then reads the pool over RPC and hands its
 * balances, amp and fee to quote_swap; the first step that fails ends the command. print_quote
 * only formats the finished SwapQuote, and cannot_fill decides both there and in pool_quote
 * whether the trade is worth describing further.
 */
#include "pool/quote_command.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"
#include "pool/quote.hpp"

namespace vmr {
namespace {

constexpr std::string_view kQuoteUsage =
    "Usage: vmr pool quote <pool> <dir> <amount>\n"
    "  <dir>: 0to1 or 1to0\n"
    "  <amount>: Input amount in base units\n";
constexpr uint8_t kQuoteNextStepsAction = 4;

// A side of the pool as the quote names it.
struct QuoteToken {
  std::string label;          // known symbol, else "Token 0" / "Token 1"
  std::string balance_label;  // known symbol, else "token0" / "token1"
  uint8_t decimals;
};

// Builds both spellings of one side's name. A known mint uses its symbol for both, an unknown one
// is numbered, so index must be the side of the pool (0 or 1) and not the role of input or output.
// The decimals come from the mint view in either case.
QuoteToken quote_token(const Pubkey& mint, int index) {
  const MintView view = view_mint(mint);
  if (view.known) {
    return {std::string(view.known->symbol), std::string(view.known->symbol), view.decimals};
  }
  return {fmt::format("Token {}", index), fmt::format("token{}", index), view.decimals};
}

// A positive amount quoted 0: the pool pays nothing for it, and a swap of it would be refused.
bool cannot_fill(const SwapQuote& q) { return q.amount_in != 0 && q.amount_out == 0; }

// Expects a quote for which cannot_fill holds, because the last sentence is what remains when
// neither side is empty. The output side is tested first, so a pool with both sides empty is
// reported as holding none of the token to be bought.
std::string_view cannot_fill_reason(const SwapQuote& q) {
  if (q.balance_out == 0) return "The pool holds none of the token this trade would buy.";
  if (q.balance_in == 0)
    return "The pool holds none of the token this trade sells (one-sided pool).";
  return "The amount is too small to get one unit out.";
}

void print_quote(std::string_view pool_text, const PoolAccount& pool, SwapDirection dir,
                 const SwapQuote& q) {
  const QuoteToken token0 = quote_token(pool.mint0, 0);
  const QuoteToken token1 = quote_token(pool.mint1, 1);
  const bool zero_to_one = dir == SwapDirection::ZeroToOne;
  // References into the two locals above: the direction changes only which one is called in and
  // which out, while token0 and token1 stay in pool order for the balance lines at the end.
  const QuoteToken& in = zero_to_one ? token0 : token1;
  const QuoteToken& out = zero_to_one ? token1 : token0;

  print_text("=== SWAP QUOTE ===\n\n");
  print_field("Pool:", 15, pool_text);
  eprint("Type:          {}\n", is_stable_amp(pool.amp) ? "Stable" : "Volatile");
  eprint("Amp:           {}\n", pool.amp);
  // 100 basis points are one per cent, so a fee of 30 is printed as "30 bps (0.30%)".
  eprint("Fee:           {} bps ({:.2f}%)\n\n", pool.fee_bps,
         static_cast<double>(pool.fee_bps) / 100.0);
  eprint("Direction:     {} -> {}\n", in.label, out.label);
  eprint("Input:         {:.9f}\n", human_amount(q.amount_in, in.decimals));
  eprint("Output:        {:.9f}\n", human_amount(q.amount_out, out.decimals));
  if (cannot_fill(q)) {
    // No minimum, slippage or impact of a trade that pays nothing: they would read as harmless.
    eprint("\nThis pool cannot fill this trade: it would pay out nothing (quote 0).\n{}\n\n",
           cannot_fill_reason(q));
  } else {
    eprint("Min Output:    {:.9f} (0.5% slippage)\n\n", human_amount(q.min_out, out.decimals));
    eprint("Slippage:      {} bps ({:.2f}%)\n", q.slippage_bps,
           static_cast<double>(q.slippage_bps) / 100.0);
    // Parts per million divided by 10000 give per cent: 360000 ppm prints as 36.0000%.
    eprint("Price Impact:  {:.4f}%\n\n", static_cast<double>(q.price_impact_ppm) / 10000.0);
  }
  // Both balances are listed in pool order whichever way the trade goes, each with its scaled and
  // its raw value. The write results are discarded, so a failed write does not change the outcome
  // of the command.
  LockedStderrWriter balances;
  (void)balances.write("Pool Balances:\n");
  (void)write_amount_line(balances, token0.balance_label,
                          human_amount(pool.balance0, token0.decimals), pool.balance0);
  (void)write_amount_line(balances, token1.balance_label,
                          human_amount(pool.balance1, token1.decimals), pool.balance1);
}

}  // namespace

CommandResult pool_quote(const Context& ctx, Args words) {
  // Guards the reads of words[0] to words[2] below. Words after the third are not looked at.
  if (words.size() < 3) {
    print_text("Error: Pool address, direction, and amount required\n");
    print_text(kQuoteUsage);
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto address = parse_pool_word(pool_text, PoolWordRefusal::Bare);
  if (!address) return fail(address.error());
  auto dir = parse_swap_direction(words[1]);
  if (!dir) {
    print_error_bad_direction();
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(words[2]);
  if (!amount) {
    print_text("Error: Invalid amount\n");
    return fail(Error::InvalidArgument);
  }
  // Asked for only after all three words have parsed, so a mistyped word is reported even where
  // the configuration cannot be loaded.
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  print_fetching_pool(pool_text);
  auto pool = read_pool(client, config->program_id, *address, pool_text, kViewPoolRead);
  if (!pool) return fail(pool.error());
  // The balances go in as token0 then token1 for both directions; quote_swap itself decides which
  // is the input side. Swapping them here as well would reverse the quote.
  auto quote = quote_swap(*dir, pool->balance0, pool->balance1, pool->amp, pool->fee_bps, *amount);
  // The message names the precise error, but the command's result is the general CommandFailed.
  if (!quote) {
    eprint("Error calculating output: error.{}\n", error_name(quote.error()));
    return fail(Error::CommandFailed);
  }
  print_quote(pool_text, *pool, *dir, *quote);
  // A trade that pays nothing still counts as a successful quote, only without suggested next
  // steps. An amount of 0 is not such a trade, since cannot_fill needs a positive input.
  if (!cannot_fill(*quote)) {
    print_next_steps(next_steps_with(kQuoteNextStepsAction, kSlotPool, pool_text));
  }
  return {};
}

}  // namespace vmr
