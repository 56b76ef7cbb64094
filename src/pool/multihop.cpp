#include "pool/multihop.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "pool/route_quote.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

constexpr size_t kMinRoutePools = 2;

// Whether every item of a --directions list is an 8-bit number: one that is not is refused by the
// scan, never sent as direction 0.
bool reads_as_direction_list(std::string_view text) {
  const auto items = split_comma_list(text);
  return std::all_of(items.begin(), items.end(), [](std::string_view item) {
    return parse_decimal<uint8_t>(item).has_value();
  });
}

constexpr OptionSpec kDirectionsOption{
    "--directions", OptionKind::StrictNumber, {}, reads_as_direction_list};
// The minimum output is the route's only protection: a value that is not a number is refused.
constexpr OptionSpec kMinOutOption{"--min-out", OptionKind::StrictNumber};
constexpr OptionSpec kMultihopOptions[] = {kDirectionsOption, kMinOutOption, kKeypairOption,
                                           kAlwaysPriorityFeeOption, kDryRunOption};

// One byte per possible hop, 0 when not given; the scan took only lists of 8-bit numbers.
std::array<uint8_t, kMaxRouteHops> parse_directions(std::optional<std::string_view> text) {
  std::array<uint8_t, kMaxRouteHops> directions{};
  if (!text) return directions;
  const auto items = split_comma_list(*text);
  for (size_t i = 0; i < items.size() && i < directions.size(); ++i) {
    directions[i] = *parse_decimal<uint8_t>(items[i]);
  }
  return directions;
}

void print_route_preview(std::span<const RouteHop> hops, std::span<const uint8_t> directions,
                         uint64_t amount, uint64_t min_out, bool dry_run) {
  stderr_write("\n=== MULTI-HOP SWAP ===\n");
  eprint("Route ({} hops):\n", hops.size());
  for (size_t i = 0; i < hops.size(); ++i) {
    eprint("  {}. {} (dir: {})\n", i + 1, to_base58(hops[i].pool),
           directions[i] == 0 ? "0->1" : "1->0");
  }
  eprint("Amount In:  {}\n", amount);
  eprint("Min Out:    {}\n", min_out);
  print_preview_end(dry_run, 12);
}

}  // namespace

CommandResult pool_multihop(const Context& ctx, Args words) {
  auto scanned = scan_send_options(words, 0, kMultihopOptions, {"vmr pool multihop", 2},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const auto& positional = scanned->positional();
  if (positional.empty()) {
    stderr_write(
        "Error: Route required (comma-separated pool addresses)\n"
        "Usage: vmr pool multihop <pool1,pool2,...> <amount> --directions 0,1,...\n");
    return fail(Error::MissingArgument);
  }
  std::optional<uint64_t> amount;
  for (size_t i = 1; i < positional.size() && !amount; ++i) {
    if (auto n = parse_pool_u64(positional[i])) amount = *n;
  }
  if (!amount) {
    stderr_write("Error: Input amount required\n");
    return fail(Error::InvalidArgument);
  }
  auto pools = parse_pubkey_list(positional[0], kMaxRouteHops);
  if (!pools) {
    if (pools.error().kind == KeyListError::Kind::TooMany) {
      eprint("Error: Maximum {} pools in route\n", kMaxRouteHops);
      return fail(Error::InvalidArgument);
    }
    eprint("Error: Invalid pool address in route: {}\n", shown_address_word(pools.error().item));
    return fail(Error::InvalidAddress);
  }
  if (pools->size() < kMinRoutePools) {
    eprint("Error: Route must have at least 2 pools (got {})\n", pools->size());
    return fail(Error::InvalidArgument);
  }
  const size_t hop_count = pools->size();
  const auto all_directions = parse_directions(scanned->value(kDirectionsOption.name));
  const std::span<const uint8_t> directions = std::span(all_directions).first(hop_count);
  const uint64_t typed_min_out = scanned->number_or(kMinOutOption.name, 0);
  SendFlags flags = send_flags(*scanned);
  flags.priority_fee = scan_always_priority_fee(*scanned);

  auto session = open_send_session(ctx, flags, kLoanSignerWording);
  if (!session) return fail(session.error());
  const Pubkey& user = session->signer.public_key;

  // The pools are read and the route quoted before the preview, so that the preview shows the
  // minimum actually signed.
  std::vector<RouteHop> hops(hop_count);
  for (size_t i = 0; i < hop_count; ++i) hops[i].pool = (*pools)[i];
  AccountReadWording read = kPlainPoolRead;
  read.not_found = "Error: Pool not found: {account}\n";
  std::vector<PoolAccount> accounts;
  accounts.reserve(hop_count);
  for (RouteHop& hop : hops) {
    auto account =
        read_pool(session->client, session->program_id(), hop.pool, to_base58(hop.pool), read);
    if (!account) return fail(account.error());
    hop.vault0 = account->vault0;
    hop.vault1 = account->vault1;
    accounts.push_back(*account);
  }

  // A route whose hops do not connect, or that would pay out nothing, is not signed, whatever
  // minimum was given; a typed minimum of 0 still gets the one raw unit every quote keeps.
  const RouteQuote quote = quote_route(accounts, directions, *amount);
  if (auto connected = refuse_route_gap(quote); !connected) return fail(connected.error());
  if (quote.failed_hop != 0) {
    eprint("Hop {} of the route gives nothing at the pools' current balances\n", quote.failed_hop);
  }
  if (auto paid = refuse_zero_quote(quote.amount_out); !paid) return fail(paid.error());
  const uint64_t min_out = protected_min_out(quote.amount_out, typed_min_out);
  print_route_preview(hops, directions, *amount, min_out, flags.dry_run);

  // The route's input is what its first hop takes in; its output what its last hop pays out.
  const PoolAccount& first = accounts.front();
  const PoolAccount& last = accounts.back();
  const Pubkey& input_mint = directions.front() == 0 ? first.mint0 : first.mint1;
  const Pubkey& output_mint = directions.back() == 0 ? last.mint1 : last.mint0;
  auto input_account = derive_ata(user, input_mint, kTokenProgramId);
  if (!input_account) {
    print_error_user_input_ata();
    return fail(Error::InvalidArgument);
  }
  auto output_account = derive_ata(user, output_mint, kTokenProgramId);
  if (!output_account) {
    print_error_user_output_ata();
    return fail(Error::InvalidArgument);
  }

  Instruction route;
  auto built = build_multihop_ix(route, session->program_id(), hops, *input_account,
                                 *output_account, user, kTokenProgramId, *amount, min_out,
                                 instruction_deadline(session->client.seams), directions);
  if (!built) {
    eprint("Error: Failed to build multihop instruction: error.{}\n", error_name(built.error()));
    return fail(Error::InvalidArgument);
  }
  return send_and_report(*session, std::span(&route, 1), kComputeUnitsMultihop);
}

}  // namespace vmr
