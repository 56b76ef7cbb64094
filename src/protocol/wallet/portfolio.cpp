// `wallet portfolio`: one wallet's SOL, tokens and LP positions, or with --all every store
// wallet's SOL and tokens with their totals.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/saturating.hpp"
#include "protocol/wallet/balance_lines.hpp"
#include "protocol/wallet/lp_positions.hpp"
#include "protocol/wallet/queries.hpp"
#include "protocol/wallet/wallet_common.hpp"

namespace vmr {
namespace {

constexpr uint8_t kActionPortfolio = 64;
constexpr size_t kPortfolioLabelWidth = 8;  // characters of an unknown mint a token line shows
constexpr size_t kAddressShown = 16;        // characters of a wallet's address in --all lines
constexpr size_t kMaxTotalledMints = 20;    // distinct mints the totals of --all keep

// One mint's sum over the store's wallets; the decimals are those of the first account seen.
struct MintTotal {
  Pubkey mint;
  uint64_t amount = 0;
  uint8_t decimals = 0;
};

// Adds one token account to the running sums. A linear search is enough because the list is capped
// at kMaxTotalledMints. Once the cap is reached, mints already in the list go on growing, while a
// new mint gets no entry.
void add_to_totals(std::vector<MintTotal>& totals, const TokenAccountEntry& e) {
  for (MintTotal& t : totals) {
    if (t.mint == e.mint) {
      t.amount = saturating_add(t.amount, e.amount);
      return;
    }
  }
  if (totals.size() < kMaxTotalledMints) totals.push_back({e.mint, e.amount, e.decimals});
}

// Reads the wallets one after another and prints a line for each, then the totals. A failed read
// does not stop the loop: it is marked on that wallet's line and remembered, and the command ends
// in an error after the whole report is out.
CommandResult portfolio_all(const Context& ctx, std::optional<std::string_view> password) {
  auto store = load_wallet_store_reporting(wallet_password(ctx.settings(), password));
  if (!store) return fail(store.error());
  if (store->entries.empty()) {
    eprint("No wallets in store.\n");
    return {};
  }
  // The config is asked for only after the empty-store check, so an empty store ends in success
  // whatever state the config is in.
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  eprint("=== AGGREGATED PORTFOLIO ({} wallets) ===\n\n", store->entries.size());
  uint64_t sol_total = 0;
  std::vector<MintTotal> totals;
  // Holds the last failure only, since a later one overwrites it; it decides both the note under
  // the totals and the final result.
  std::optional<Error> failed_read;  // a wallet whose balance or tokens could not be read
  for (size_t i = 0; i < store->entries.size(); ++i) {
    const WalletEntry& w = store->entries[i];
    std::string line =
        fmt::format("{} {} ({}...): ", i == store->active ? "*" : " ", shown_wallet_label(w.label),
                    to_base58(w.pubkey).substr(0, kAddressShown));
    // A wallet whose balance could not be read is not shown, nor totalled, as 0 SOL.
    if (auto lamports = rpc_get_balance_default(client, w.pubkey)) {
      line += sol_text(*lamports, 4) + " SOL";
      sol_total = saturating_add(sol_total, *lamports);
    } else {
      line += "? SOL (balance unavailable)";
      failed_read = lamports.error();
    }
    // The tokens are read even when the balance read failed, so one wallet can show an unknown
    // balance beside known tokens, and those tokens still count in the totals.
    auto tokens = spl_token_accounts_of(client, w.pubkey);
    if (!tokens) {
      line += " | (token accounts unavailable)";
      failed_read = tokens.error();
    } else {
      for (const TokenAccountEntry& e : *tokens) {
        // Token accounts can outlive their balance. Skipping the empty ones also keeps them from
        // using up places among the kMaxTotalledMints totals.
        if (e.amount == 0) continue;
        line += fmt::format(" | {} {}", token_amount_text(e, 4),
                            token_label(e.mint, kPortfolioLabelWidth));
        add_to_totals(totals, e);
      }
    }
    // Written inside the loop so that a wallet's line appears as soon as its own reads are done,
    // not after the whole store has been read.
    stderr_write(line + "\n");
  }

  std::string report =
      fmt::format("\n--- TOTALS ---\nSOL:  {} ({} lamports)\n", sol_text(sol_total), sol_total);
  for (const MintTotal& t : totals) {
    report += fmt::format("{}: {}\n", token_label(t.mint, kPortfolioLabelWidth),
                          format_decimal_amount_places(t.amount, t.decimals, 6));
  }
  if (failed_read) report += "(some wallets could not be read: the totals leave them out)\n";
  report += fmt::format("\nNetwork: {}\n", config->network);
  stderr_write(report);
  // The totals have been printed by now, but they are incomplete, so the caller still gets an
  // error and the next-step hints are left out.
  if (failed_read) return fail(read_failure_error(*failed_read, Error::RpcError));
  print_next_steps(wallet_next_steps(kActionPortfolio));
  return {};
}

// The LP part of a one-wallet portfolio: the count, the sums and the largest position.
void print_lp_summary(const std::vector<LpPosition>& positions) {
  std::string text = fmt::format("LP Positions:   {}\n", positions.size());
  if (!positions.empty()) {
    uint64_t total = 0, token0 = 0, token1 = 0;
    for (const LpPosition& p : positions) {
      total += p.total;  // sums of raw units of different tokens: wrapping, as shown
      token0 += p.token0_amount;
      token1 += p.token1_amount;
    }
    text += fmt::format(
        "\nLP Portfolio Value:\n  Total Value:      {} lamports\n  Token0 Total:     {} "
        "lamports\n  Token1 Total:     {} lamports\n",
        total, token0, token1);
    // Null when every total is 0, which can happen with positions present: 1 LP unit of a supply
    // of 1,000 in a pool holding 10 and 10 is worth 10 x 1 / 1,000, rounded down to 0 on both
    // sides. The block is then left out.
    if (const LpPosition* largest = largest_lp_position(positions)) {
      text += fmt::format(
          "\n  Largest Position: {}\n    Share:          {:.2f}%\n    Value:          {} "
          "lamports\n",
          to_base58(largest->pool_address), largest->share_percent, largest->total);
    }
  }
  stderr_write(text);
}

// Prints the sections in the order they are read: SOL, tokens, LP positions. A failed SOL read is
// put off to the end, while a failed token or LP read ends the command at once, with the sections
// before it already shown.
CommandResult portfolio_one(const Context& ctx, std::optional<std::string_view> typed,
                            std::optional<std::string_view> password) {
  Pubkey owner;
  // A typed address is used without opening the wallet store, so the password matters only when no
  // address is given.
  if (typed) {
    auto key = pubkey_from_base58(*typed);
    if (!key) {
      eprint("Error: Invalid wallet address\n");
      return fail(Error::InvalidAddress);
    }
    owner = *key;
  } else {
    auto active = active_wallet_address(ctx.settings(), password);
    if (!active) return fail(active.error());
    owner = *active;
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);
  const std::string address = to_base58(owner);

  eprint("Fetching portfolio for {}...\n\n=== PORTFOLIO SUMMARY ===\n\n", address);
  std::optional<Error> failed_read;
  if (auto lamports = rpc_get_balance_default(client, owner)) {
    eprint("Native SOL:     {} SOL\n", sol_text(*lamports));
  } else {
    eprint("Native SOL:     (error fetching)\n");
    // Kept for the end, so that the token and LP sections are still printed; the command then
    // fails with this error. If a later read fails too, that later error is the one returned.
    failed_read = lamports.error();
  }
  auto tokens = spl_token_accounts_of(client, owner);
  if (!tokens) {
    eprint("Token Accounts: (error fetching)\n");
    return fail(read_failure_error(tokens.error(), Error::RpcError));
  }
  // The count takes in accounts with a zero balance, but the lines below leave them out, so three
  // accounts with one empty give a count of 3 and two lines.
  std::string lines = fmt::format("Token Accounts: {}\n", tokens->size());
  for (const TokenAccountEntry& e : *tokens) {
    if (e.amount == 0) continue;
    lines += fmt::format("  {}: {}\n", token_label(e.mint, kPortfolioLabelWidth),
                         token_amount_text(e, 6));
  }
  stderr_write(lines);

  // Uses the program id of the loaded config, so the positions found depend on which program the
  // user has selected.
  auto positions = find_lp_positions(client, config->program_id, owner);
  if (!positions) {
    eprint("LP Positions:   (error fetching)\n\nNetwork: {}\n", config->network);
    return fail(read_failure_error(positions.error(), Error::RpcError));
  }
  print_lp_summary(*positions);
  eprint("\nNetwork: {}\n", config->network);
  // Checked after the closing network line, so the report is whole even when the result is an
  // error.
  if (failed_read) return fail(read_failure_error(*failed_read, Error::RpcError));
  print_next_steps(wallet_next_steps(kActionPortfolio));
  return {};
}

}  // namespace

CommandResult wallet_portfolio(const Context& ctx, Args words) {
  // Any other word is the address, the last one winning.
  static constexpr OptionSpec kOptions[] = {{"--all", OptionKind::Flag}, kPasswordOption};
  auto scanned = scan_options(words, 0, kOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // A false value here is the refusal itself, already in the form a command returns, so it is
  // passed on unchanged.
  if (auto refused = refuse_option_without_value(*scanned); !refused) return refused;
  const std::optional<std::string_view> password = scanned->value(kPasswordOption.name);
  // Tested before the positional words are looked at, so with --all a typed address has no effect.
  if (scanned->has("--all")) return portfolio_all(ctx, password);
  const auto& positional = scanned->positional();
  std::optional<std::string_view> address;
  if (!positional.empty()) address = positional.back();
  return portfolio_one(ctx, address, password);
}

}  // namespace vmr
