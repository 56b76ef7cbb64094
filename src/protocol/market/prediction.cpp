// Prediction markets: `create`, `resolve` and `list`. The creator is the market's oracle and
// alone resolves it; shares are traded with the virtual-pool commands.
#include <fmt/format.h>

#include "core/console.hpp"
#include "core/output.hpp"
#include "protocol/market/arguments.hpp"
#include "protocol/market/instructions.hpp"
#include "protocol/market/market_session.hpp"
#include "protocol/market/subcommands.hpp"

namespace vmr {
namespace {

// The widths fit the longest label of each preview: "Total Shares:" has 13 characters and
// "Outcome:" has 8.
constexpr size_t kCreateWidth = 14;
constexpr size_t kResolveWidth = 10;

}  // namespace

// Arguments, session and global account are settled in that order, and each failure returns at
// once. The preview therefore appears only when all the inputs of the instruction are known.
CommandResult market_create(const Context& ctx, Args args) {
  auto words = read_create_market_words(args);
  if (!words) return fail(words.error());
  auto session = open_send_session(ctx, words->flags);
  if (!session) return fail(session.error());
  auto global = market_global_account(*session);
  if (!global) return fail(global.error());

  stderr_write("\n=== CREATE PREDICTION MARKET ===\n");
  print_field("Question:", kCreateWidth, words->question);
  print_field("Symbol:", kCreateWidth, kPredictionMarketSymbol);
  // The base price is the YES share's price in lamports out of one SOL.
  const double implied = static_cast<double>(words->base_price) / 1e9 * 100.0;
  // The default price 500000000 is shown as "500000000 (50.0% implied)". The floating-point value
  // serves this text alone; the instruction gets the integer.
  print_field("Base Price:", kCreateWidth,
              fmt::format("{} ({:.1f}% implied)", words->base_price, implied));
  print_field("Total Shares:", kCreateWidth, words->supply);
  print_field("Oracle:", kCreateWidth, to_base58(session->signer.public_key) + " (your keypair)");
  print_preview_end(words->flags.dry_run, kCreateWidth);

  Instruction ix;
  // The question is passed whole and shortened to 32 bytes in the create data, so the preview
  // above can show more of it than the market keeps.
  build_vpool_create_ix(
      ix, session->program_id(), *global, session->signer.public_key,
      prediction_market_params(words->question, words->base_price, words->supply));
  return send_market_instruction(
      *session, ix, kComputeUnitsMarket,
      "Market created! Users can buy YES/NO shares via 'vmr vpool buy/sell <slot>'\n");
}

// Follows the same order as market_create. No market account is read here, so whether the signer
// is the creator of that slot's market is for the program to decide.
CommandResult market_resolve(const Context& ctx, Args args) {
  auto words = read_resolve_words(args);
  if (!words) return fail(words.error());
  auto session = open_send_session(ctx, words->flags);
  if (!session) return fail(session.error());
  auto global = market_global_account(*session);
  if (!global) return fail(global.error());

  // `yes` selects only the printed texts, in the preview and after the send. The instruction
  // carries words->outcome itself, so the two must keep the same meaning: 1 is YES, 0 is NO.
  const bool yes = words->outcome == 1;
  stderr_write("\n=== RESOLVE PREDICTION MARKET ===\n");
  print_field("Slot:", kResolveWidth, words->slot);
  print_field("Outcome:", kResolveWidth, yes ? "YES (streak maintained)" : "NO (streak broken)");
  print_field("Oracle:", kResolveWidth, to_base58(session->signer.public_key));
  print_preview_end(words->flags.dry_run, kResolveWidth);

  Instruction ix;
  build_vpool_graduate_outcome_ix(ix, session->program_id(), *global, session->signer.public_key,
                                  words->slot, words->outcome);
  return send_market_instruction(
      *session, ix, kComputeUnitsMarketResolve,
      fmt::format("Market resolved! Outcome: {}\n"
                  "Holders of winning shares can redeem via 'vmr vpool claim <slot>'\n",
                  yes ? "YES wins" : "NO wins"));
}

// Opens no session and reads no account: it prints a fixed pointer to `vmr vpool list` and
// succeeds whatever words follow.
CommandResult market_list(const Context&, Args) {
  stderr_write(
      "Listing prediction markets...\n"
      "(Use 'vmr vpool list' to see all virtual pools)\n");
  return {};
}

}  // namespace vmr
