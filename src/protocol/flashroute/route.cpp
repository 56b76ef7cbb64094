/*
 * Turns the words of a route command into one signed multi-hop swap. Option values are checked
 * first, then the pool and direction lists, and only then is a session opened and each pool read
 * in route order. The accounts read feed both the quote and the token mints at the two ends, and
 * the quote feeds the minimum output. Pools, directions, accounts and hops are parallel lists:
 * index i means the same hop in all four, so they must keep equal length and order.
 */
#include "protocol/flashroute/route.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_read.hpp"
#include "pool/zero_quote.hpp"
#include "protocol/flashroute/options.hpp"
#include "protocol/flashroute/route_quote.hpp"

namespace vmr {
namespace {

// Handed to send_and_report with the instruction, the same figure for two hops as for three.
constexpr uint32_t kRouteComputeUnits = 600'000;
constexpr size_t kMinRoutePools = 2;
constexpr int64_t kRouteDeadlineSeconds = 60;
// 0.5%, in billionths of the output.
constexpr uint64_t kDefaultSlippage = 5'000'000;

constexpr std::string_view kExecuteUsageLine =
    "Usage: vmr route execute --pools pool1,pool2 --directions 0to1,0to1 --amount <n>\n";

constexpr OptionSpec kPoolsOption{"--pools", OptionKind::Value};
constexpr OptionSpec kDirectionsOption{"--directions", OptionKind::Value};
constexpr OptionSpec kRouteAmountOption{"--amount", OptionKind::Value};
constexpr OptionSpec kRouteMinOutOption{"--min-out", OptionKind::Value};
constexpr OptionSpec kSlippageOption{"--slippage", OptionKind::Value};
constexpr OptionSpec kExecuteOptions[] = {
    kPoolsOption,    kDirectionsOption, kRouteAmountOption,           kRouteMinOutOption,
    kSlippageOption, kKeypairOption,    kFlashRoutePriorityFeeOption, kDryRunOption};

// NumberOption::valid is a plain function pointer returning bool, so the parsed value is dropped
// here and route_execute parses the text again.
bool is_slippage_percent(std::string_view text) { return parse_slippage_percent(text).has_value(); }

// The minimum output is the route's only protection: a value that does not parse is refused,
// never read as 0.
constexpr NumberOption kExecuteNumbers[] = {
    {kRouteAmountOption.name, "Error: Invalid amount\n"},
    {kRouteMinOutOption.name, "Error: Invalid min-out\n"},
    {kSlippageOption.name, "Error: Invalid slippage percentage\n", is_slippage_percent},
    {kFlashRoutePriorityFeeOption.name, kInvalidPriorityFeeLine},
};

// Prints and fails in one expression. Functions that return another Result type take .error() from
// it and wrap that in their own fail.
CommandResult refuse_route(std::string_view line, Error error = Error::InvalidArgument) {
  stderr_write(line);
  return fail(error);
}

// The pools of --pools in route order: at most kMaxRouteHops, each a public key, at least two.
Result<std::vector<Pubkey>> parse_route_pools(std::string_view text) {
  auto pools = parse_pubkey_list(text, kMaxRouteHops);
  if (!pools) {
    // Too long a list and a bad address arrive as the same error type; only the latter prints the
    // offending item.
    if (pools.error().kind == KeyListError::Kind::TooMany) {
      return fail(refuse_route("Error: Maximum 3 pools allowed\n").error());
    }
    eprint("Error: Invalid pool address: {}\n", shown_address_word(pools.error().item));
    return fail(Error::InvalidAddress);
  }
  if (pools->size() < kMinRoutePools) {
    return fail(refuse_route("Error: Minimum 2 pools required for routing\n").error());
  }
  return *pools;
}

// The direction bytes of --directions (0 for "0to1", 1 for "1to0"), one per pool.
Result<std::vector<uint8_t>> parse_route_directions(std::string_view text, size_t pool_count) {
  std::vector<uint8_t> directions;
  // Pieces are parsed before the count is compared, so a misspelt direction is reported ahead of a
  // length mismatch. "0to1,1to0" becomes {0, 1}, which two pools accept and three pools refuse
  // with "(2) must match number of pools (3)".
  for (std::string_view piece : split_comma_list(text)) {
    auto dir = parse_swap_direction(piece);
    if (!dir) {
      eprint("Error: Invalid direction '{}'. Use '0to1' or '1to0'\n", shown_word(piece));
      return fail(Error::InvalidArgument);
    }
    directions.push_back(*dir == SwapDirection::ZeroToOne ? 0 : 1);
  }
  if (directions.size() != pool_count) {
    eprint("Error: Number of directions ({}) must match number of pools ({})\n", directions.size(),
           pool_count);
    return fail(Error::InvalidArgument);
  }
  return directions;
}

// Reads hop `index` (1-based), naming it by its place in the route.
Result<PoolAccount> read_route_pool(const SendSession& session, const Pubkey& pool, size_t index) {
  // Doubled braces survive fmt::format as a literal {error}, left for the account reader to fill
  // in. Index 2 gives "Error fetching pool 2: {error}". The three strings are named locals so that
  // they last until read_pool returns.
  const std::string fetch_failed = fmt::format("Error fetching pool {}: {{error}}\n", index);
  const std::string not_found = fmt::format("Error: Pool {} not found\n", index);
  const std::string invalid = fmt::format("Error: Failed to parse pool {}\n", index);
  const AccountReadWording wording{
      .fetch_failed = fetch_failed,
      .fetch_failed_result = Error::RpcError,
      .not_found = not_found,
      .not_found_result = Error::InvalidArgument,
      .invalid = invalid,
  };
  return read_pool(session.client, session.program_id(), pool, to_base58(pool), wording);
}

// Directions {0, 1} print as "Pool1(0→1) → Pool2(1→0)"; pools are numbered from 1, as in the read
// errors.
void print_route_line(std::span<const uint8_t> directions) {
  std::string line = "Route:    ";
  for (size_t i = 0; i < directions.size(); ++i) {
    if (i > 0) line += " → ";
    line += fmt::format("Pool{}({})", i + 1, directions[i] == 0 ? "0→1" : "1→0");
  }
  print_line(line);
}

}  // namespace

CommandResult route_execute(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kExecuteOptions, {"vmr route execute"});
  if (!scanned) return fail(scanned.error());
  // Must come before any number is used: the reads below fall back to 0 or dereference a parse
  // result, relying on malformed text having been refused here.
  if (auto checked = check_number_options(*scanned, kExecuteNumbers); !checked) {
    return fail(checked.error());
  }
  const auto pools_text = scanned->value(kPoolsOption.name);
  if (!pools_text) {
    stderr_write("Error: --pools required\n");
    return refuse_route(kExecuteUsageLine, Error::MissingArgument);
  }
  const auto directions_text = scanned->value(kDirectionsOption.name);
  if (!directions_text) {
    stderr_write("Error: --directions required\n");
    return refuse_route(kExecuteUsageLine, Error::MissingArgument);
  }
  // The fallback of 0 makes a missing --amount and a typed 0 end in the same refusal.
  const uint64_t amount = scanned->number_or(kRouteAmountOption.name, 0);
  if (amount == 0) return refuse_route("Error: --amount required\n");
  // Here 0 means no explicit minimum, so `--min-out 0` still gets the minimum derived from
  // slippage.
  const uint64_t explicit_min_out = scanned->number_or(kRouteMinOutOption.name, 0);
  uint64_t slippage = kDefaultSlippage;
  // The dereference holds because is_slippage_percent ran this same parser over the value in
  // check_number_options.
  if (auto text = scanned->value(kSlippageOption.name)) slippage = *parse_slippage_percent(*text);

  // Both lists are settled before the session opens, so a typing mistake is reported without
  // loading a keypair or reading an account.
  auto pools = parse_route_pools(*pools_text);
  if (!pools) return fail(pools.error());
  auto directions = parse_route_directions(*directions_text, pools->size());
  if (!directions) return fail(directions.error());

  auto session = open_send_session(ctx, flash_route_send_flags(*scanned), kFlashRouteSignerWording);
  if (!session) return fail(session.error());
  std::vector<PoolAccount> accounts;
  std::vector<RouteHop> hops;
  for (size_t i = 0; i < pools->size(); ++i) {
    // One failed read ends the command, so after the loop both vectors hold an entry for every
    // pool.
    auto account = read_route_pool(*session, (*pools)[i], i + 1);
    if (!account) return fail(account.error());
    hops.push_back({(*pools)[i], account->vault0, account->vault1});
    accounts.push_back(*account);
  }

  stderr_write("\n=== MULTI-HOP ROUTE ===\n");
  print_field("Hops:", 10, hops.size());
  print_field("Input:", 10, amount);

  // The route's input is what its first hop takes in; its output what its last hop pays out.
  const Pubkey& user = session->signer.public_key;
  // front() and back() need non-empty lists: parse_route_pools guarantees two pools, and the
  // direction count was matched to it.
  const PoolAccount& first = accounts.front();
  const PoolAccount& last = accounts.back();
  // With pools A and B and directions {0, 1}, the input is A's mint0 and the output is B's mint0,
  // because a 1→0 hop pays out token0.
  auto input =
      derive_ata(user, directions->front() == 0 ? first.mint0 : first.mint1, kTokenProgramId);
  if (!input) return refuse_route("Error deriving input token ATA\n", Error::CommandFailed);
  auto output =
      derive_ata(user, directions->back() == 0 ? last.mint1 : last.mint0, kTokenProgramId);
  if (!output) return refuse_route("Error deriving output token ATA\n", Error::CommandFailed);

  // A route whose hops do not connect, or that would pay out nothing, is not signed, whatever
  // minimum was given.
  const RouteQuote quote = quote_route(accounts, *directions, amount);
  if (auto connected = refuse_route_gap(quote); !connected) return fail(connected.error());
  // This line only names the hop at fault; the refusal comes from refuse_zero_quote below, as a
  // failed hop leaves amount_out at 0.
  if (quote.failed_hop != 0) {
    eprint("Hop {} of the route gives nothing at the pools' current balances\n", quote.failed_hop);
  }
  if (auto paid = refuse_zero_quote(quote.amount_out); !paid) return fail(paid.error());
  print_field("Expected:", 10, quote.amount_out);
  // An explicit minimum replaces the slippage figure rather than combining with it. Without one, a
  // quote of 1000 at the default tolerance gives 1000 * 995,000,000 / 1,000,000,000 = 995.
  const uint64_t min_out = protected_min_out(
      quote.amount_out, explicit_min_out != 0 ? explicit_min_out
                                              : min_out_after_slippage(quote.amount_out, slippage));
  // Floating point serves the display alone: 5,000,000 / 1,000,000,000 * 100 shows as 0.5%. The
  // minimum itself was computed in integers.
  eprint("Min out:  {} (slippage: {:.1f}%)\n", min_out,
         static_cast<double>(slippage) / static_cast<double>(kSlippageScale) * 100.0);
  print_route_line(*directions);
  print_preview_end(session->flags.dry_run, 10);

  Instruction route;
  // The clock is read here, after the pool reads, so time spent fetching them does not shorten the
  // deadline.
  auto built = build_multihop_ix(route, session->program_id(), hops, *input, *output, user,
                                 kTokenProgramId, amount, min_out,
                                 ctx.now_unix_seconds() + kRouteDeadlineSeconds, *directions);
  if (!built) {
    print_with_error("Error building multi-hop instruction: {error}\n", built.error());
    return fail(Error::CommandFailed);
  }
  return send_and_report(*session, std::span(&route, 1), kRouteComputeUnits);
}

}  // namespace vmr
