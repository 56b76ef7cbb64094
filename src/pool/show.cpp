/*
 * Fetches one account owned by the configured program and prints it in the layout its data calls
 * for. pool_show reads the raw bytes once, lets is_npool_data choose the parser, and passes the
 * parsed account to the matching print function. Amounts are scaled by the decimals of their mint,
 * and the raw number is printed beside them.
 */
#include "pool/show.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "core/accounts/npool_account.hpp"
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

namespace vmr {
namespace {

constexpr uint8_t kShowNextStepsAction = 1;
// Scales the LP supply in both views.
constexpr uint8_t kLpDecimals = 9;

// The size is tested first, so short data is turned away before its leading bytes are compared.
// Whatever is refused here goes on to the two-token parser.
bool is_npool_data(std::span<const uint8_t> data) {
  return data.size() >= kNPoolAccountSize &&
         std::equal(kNPoolMagic.begin(), kNPoolMagic.end(), data.begin());
}

// "<label><human with 6 decimals> (<raw> raw)\n"
void print_scaled_line(std::string_view label, uint64_t raw, uint8_t decimals) {
  // Six places can hide small amounts: 1 raw unit of a token with 9 decimals shows as 0.000000,
  // and only the raw number tells it from nothing.
  eprint("{}{:.6f} ({} raw)\n", label, human_amount(raw, decimals), raw);
}

// The mint text is printed in either case and the symbol only added when known. The balance is
// scaled by the view's decimals even for an unknown mint.
void print_token_lines(std::string_view token_label, std::string_view balance_label,
                       const MintView& mint, uint64_t balance) {
  if (mint.known) {
    eprint("{}{} ({})\n", token_label, mint.text, mint.known->symbol);
  } else {
    eprint("{}{}\n", token_label, mint.text);
  }
  print_scaled_line(balance_label, balance, mint.decimals);
  print_newline();
}

void print_pool_view(std::string_view address_text, const PoolAccount& pool) {
  const MintView mint0 = view_mint(pool.mint0);
  const MintView mint1 = view_mint(pool.mint1);
  print_text("=== POOL DETAILS ===\n");
  print_field("Address:", 13, address_text);
  // An amp of 0 or 1 is shown as volatile, and stable starts at 2.
  print_field("Type:", 13, pool.amp >= 2 ? "Stable Pool (Velmor)" : "Volatile Pool");
  print_field("Authority:", 13, to_base58(pool.authority));
  print_newline();
  print_token_lines("Token 0:     ", "Balance 0:   ", mint0, pool.balance0);
  print_token_lines("Token 1:     ", "Balance 1:   ", mint1, pool.balance1);
  // Each fee counter is in units of its own token, so it takes the decimals of the mint on the
  // same side.
  print_scaled_line("Admin Fee 0: ", pool.admin_fee0, mint0.decimals);
  print_scaled_line("Admin Fee 1: ", pool.admin_fee1, mint1.decimals);
  print_newline();
  print_scaled_line("LP Supply:   ", pool.lp_supply, kLpDecimals);
  print_field("Amp:", 13, pool.amp);
  print_field("Fee:", 13, fmt::format("{} bps", pool.fee_bps));
  print_field("Paused:", 13, pool.paused ? "Yes" : "No");
  print_next_steps(next_steps_with(kShowNextStepsAction, kSlotPool, address_text));
}

// Prints an N-token pool, and unlike print_pool_view ends without suggesting next steps.
void print_npool_view(std::string_view address_text, const NPoolAccount& pool) {
  print_text("=== N-POOL DETAILS ===\n");
  print_field("Address:", 13, address_text);
  print_field("Tokens:", 13, pool.n_tokens);
  print_field("Authority:", 13, to_base58(pool.authority));
  print_field("Amp:", 13, pool.amp);
  print_field("Fee:", 13, fmt::format("{} bps", pool.fee_bps));
  print_field("Paused:", 13, pool.paused ? "yes" : "no");
  if (is_zero_pubkey(pool.lp_mint)) {
    print_text("LP mint:     not set (setup incomplete; re-run create-n to finish it)\n");
  } else {
    eprint("LP mint:     {}\n", to_base58(pool.lp_mint));
  }
  // Nine places match kLpDecimals, so even a single raw unit is visible as 0.000000001.
  eprint("LP supply:   {:.9f} ({} raw)\n", human_amount(pool.lp_supply, kLpDecimals),
         pool.lp_supply);
  // The loop is bounded by npool_token_count and not by the n_tokens value printed above. Index i
  // names the same token in mints, balances and vaults.
  for (size_t i = 0; i < npool_token_count(pool); ++i) {
    const MintView mint = view_mint(pool.mints[i]);
    const uint64_t balance = pool.balances[i];
    // One message per token, so that its lines stay together.
    std::string text = fmt::format("\nToken {}:     {}", i, mint.text);
    if (mint.known) {
      text += fmt::format(" ({})\nBalance {}:   {:.6f} ({} raw)\n", mint.known->symbol, i,
                          human_amount(balance, mint.decimals), balance);
    } else {
      // For an unknown mint only the raw balance is given here, whereas print_token_lines scales
      // it all the same.
      text += fmt::format("\nBalance {}:   {} raw\n", i, balance);
    }
    text += fmt::format("Vault {}:     {}\n", i, to_base58(pool.vaults[i]));
    stderr_write(text);
  }
}

}  // namespace

CommandResult pool_show(const Context& ctx, Args words) {
  // The read of words[0] below relies on this check having refused an empty word list. Its error
  // is returned directly, without the fail wrapper used further down.
  auto address = required_address_word(
      words,
      pool_wording("Usage: vmr pool show <address>\n", Error::MissingArgument, kPoolWordLabelled));
  if (!address) return address.error();
  const std::string_view address_text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  print_fetching_pool(address_text);
  auto fetched =
      read_program_account_data(client, config->program_id, *address, address_text, kViewPoolRead);
  if (!fetched) return fail(fetched.error());
  // A reference into fetched, which therefore has to stay alive until parsing is done.
  const std::vector<uint8_t>& data = *fetched;

  // Decided before the two-token parser is tried. Once the data is taken for an N-token pool, a
  // parse error ends the command and there is no second attempt as a two-token pool.
  if (is_npool_data(data)) {
    auto npool = parse_npool_account(data);
    if (!npool) {
      eprint("Error parsing N-pool data: error.{}\n", error_name(npool.error()));
      return fail(Error::InvalidArgument);
    }
    print_npool_view(address_text, *npool);
    return {};
  }
  auto pool = parse_pool_account(data);
  if (!pool) {
    print_error_parsing_pool_data(pool.error());
    return fail(Error::InvalidArgument);
  }
  print_pool_view(address_text, *pool);
  return {};
}

}  // namespace vmr
