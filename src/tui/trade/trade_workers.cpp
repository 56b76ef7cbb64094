#include "tui/trade/trade_workers.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/pda.hpp"
#include "core/rpc.hpp"
#include "core/send_engine.hpp"
#include "core/signer.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/quote.hpp"
#include "pool/route_quote.hpp"
#include "pool/zero_quote.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/trade/route_search.hpp"
#include "tui/trade/trade_amount.hpp"

namespace vmr::tui {

namespace {

constexpr std::string_view kSwapLogLine = "Trade executed from TUI";
constexpr std::string_view kRouteLogLine = "Multi-hop trade executed";
// A route's distinct mints: two per pool.
constexpr size_t kRouteMints = 8;

// The refusal of a worker: an error status and the form free for the next trade.
void refuse(const StateLock&, TradeForm& form, std::string_view text) {
  form.status.assign(text);
  form.status_kind = kStatusError;
  form.busy = false;
}

void refuse(UiState& ui, std::string_view text) {
  StateLock held(*ui.app);
  refuse(held, ui.trade, text);
}

// What every worker copies of the UiState and the AppState before it lets the lock go. A send
// takes seconds; holding the lock that long would freeze the frame and every loader, and the form
// may change under the worker meanwhile, so the worker trades what the form said when it started.
struct WorkerContext {
  Signer signer;
  bool has_signer = false;
  RpcClient client;  // never verbose: the RPC trace would write over the terminal
  Pubkey program_id;
  FixedText<kTradeAmountText> amount;
};

WorkerContext copy_context(const StateLock&, const UiState& ui) {
  return WorkerContext{ui.signer, ui.has_signer, tui_rpc_client(*ui.app), ui.app->program_id,
                       ui.trade.amount};
}

SendResult send(const WorkerContext& context, std::span<const Instruction> instructions,
                uint32_t compute_units) {
  return send_and_confirm(context.client, instructions, context.signer.pubkey,
                          std::span(&context.signer, 1), worker_send_options(compute_units));
}

// Writes the outcome of a send to the form, under the lock.
void report(UiState& ui, const SendResult& result, std::string_view confirmed,
            std::string_view pending) {
  StateLock held(*ui.app);
  TradeForm& form = ui.trade;
  switch (result.tag) {
    case SendResult::Tag::simulated:
      form.status.assign("Simulation done");
      form.status_kind = kStatusInfo;
      break;
    case SendResult::Tag::sent:
      // Sent, confirmed or not: the amounts are cleared so that a second Enter cannot send the
      // same trade again by accident. A failure keeps them for a retry.
      form.status.assign(result.confirmed ? confirmed : pending);
      form.status_kind = kStatusInfo;
      form.amount.clear();
      form.price.clear();
      form.confirm_pending = false;
      break;
    case SendResult::Tag::failed:
      form.status.assign(result.message);  // cut to the field's 80 bytes
      form.status_kind = kStatusError;
      break;
  }
  // Only now may the form start another trade: `busy` is what keeps two workers off one form.
  form.busy = false;
}

}  // namespace

// The application's sends: no priority fee (the form has no field for one), a real send with
// preflight, and the engine's three attempts of up to 30 s each before the form says "pending".
SendOptions worker_send_options(uint32_t compute_units) {
  SendOptions options;
  options.has_priority_fee = false;
  options.compute_unit_limit = compute_units;
  options.confirm_timeout_ms = 30'000;
  options.max_attempts = 3;
  options.simulate_only = false;
  options.skip_confirm = false;
  options.skip_preflight = false;
  return options;
}

std::optional<Instruction> build_hop_swap_ix(const Pubkey& program_id, const Pubkey& pool_address,
                                             const PoolInfo& pool, uint8_t side, const Pubkey& user,
                                             uint64_t amount_in, uint64_t min_out) {
  const PoolViewFields& p = pool.pool;
  auto user_token0 = derive_ata(user, p.mint0, kTokenProgramId);
  auto user_token1 = derive_ata(user, p.mint1, kTokenProgramId);
  if (!user_token0 || !user_token1) return std::nullopt;
  Instruction ix;
  if (side == 0) {
    build_swap_0to1_ix(ix, program_id, pool_address, p.vault0, p.vault1, *user_token0, *user_token1,
                       user, kTokenProgramId, amount_in, min_out);
  } else {
    build_swap_1to0_ix(ix, program_id, pool_address, p.vault0, p.vault1, *user_token0, *user_token1,
                       user, kTokenProgramId, amount_in, min_out);
  }
  return ix;
}

// Never 0 for a hop quoted something: a zero minimum would let a hop return nothing without the
// program refusing it.
uint64_t route_hop_minimum(uint64_t quoted_out, double factor) {
  return protected_min_out(quoted_out,
                           static_cast<uint64_t>(static_cast<double>(quoted_out) * factor));
}

void tui_trade_thread(UiState& ui) {
  WorkerContext context;
  PoolInfo info;
  uint8_t direction = kTradeBuy;
  uint8_t order_type = kOrderMarket;
  {
    StateLock held(*ui.app);
    const TradeForm& form = ui.trade;
    if (!form.has_pool) return refuse(held, ui.trade, "No pool selected");
    const PoolInfo* found = pool_by_key(held, ui.app->pool_map, form.pool);
    if (found == nullptr) return refuse(held, ui.trade, "Pool not found");
    info = *found;
    direction = form.direction;
    order_type = form.order_type;
    context = copy_context(held, ui);
  }
  // Checked after the lock is let go: the copies are the worker's own now.
  if (!context.has_signer) return refuse(ui, "No wallet configured");
  if (info.pool.paused) return refuse(ui, "Pool is paused");
  if (order_type == kOrderLimit) return refuse(ui, "Limit orders: use CLI");

  const bool buy = direction == kTradeBuy;
  const auto amount =
      scale_trade_amount(context.amount.view(), buy ? info.decimals1 : info.decimals0);
  if (!amount) return refuse(ui, amount.error());

  const Pubkey& user = context.signer.pubkey;
  const PoolViewFields& pool = info.pool;
  auto user_token0 = derive_ata(user, pool.mint0, kTokenProgramId);
  auto user_token1 = derive_ata(user, pool.mint1, kTokenProgramId);
  if (!user_token0 || !user_token1) return refuse(ui, "ATA derivation failed");

  const uint64_t reserve_in = buy ? pool.balance1 : pool.balance0;
  const uint64_t reserve_out = buy ? pool.balance0 : pool.balance1;
  // A trade the pool quotes 0 for would receive nothing: it is not signed.
  const uint64_t quote = quote_swap_out(reserve_in, reserve_out, *amount, pool.amp, pool.fee_bps);
  if (quote == 0) return refuse(ui, kZeroQuoteRefusal);
  // The minimum is 98% of the constant-product price without the fee: a plain bound against the
  // pool moving between the quote and the send. Both reserves hold something, or the quote is 0.
  const double in = static_cast<double>(*amount);
  const double bound =
      0.98 * static_cast<double>(reserve_out) * in / (static_cast<double>(reserve_in) + in);
  const uint64_t min_out = protected_min_out(quote, static_cast<uint64_t>(bound));

  // Buying takes token 1 in for token 0, so it is the 1-to-0 swap.
  Instruction ix;
  if (buy) {
    build_swap_1to0_ix(ix, context.program_id, info.address, pool.vault0, pool.vault1, *user_token0,
                       *user_token1, user, kTokenProgramId, *amount, min_out);
  } else {
    build_swap_0to1_ix(ix, context.program_id, info.address, pool.vault0, pool.vault1, *user_token0,
                       *user_token1, user, kTokenProgramId, *amount, min_out);
  }
  const SendResult result = send(context, std::span(&ix, 1), kSwapComputeUnits);
  report(ui, result, "TX confirmed!", "TX sent (pending)");
  tui_log(*ui.app, 0, kSwapLogLine);
}

void tui_route_trade_thread(UiState& ui) {
  WorkerContext context;
  RouteQuote route;
  std::array<Pubkey, 3> addresses{};
  std::array<PoolInfo, 3> pools{};
  {
    StateLock held(*ui.app);
    const TradeForm& form = ui.trade;
    // The route is the one the view shows now; its pools are looked up again, since the map may
    // have dropped one since the search.
    route = best_route(form.routes);
    if (!route.valid || form.route_hops < 2) return refuse(held, ui.trade, "No valid route");
    addresses = form.route_pools;
    for (size_t k = 0; k < route.hops; ++k) {
      const PoolInfo* found = pool_by_key(held, ui.app->pool_map, addresses[k]);
      if (found == nullptr) return refuse(held, ui.trade, "Route pool not found");
      pools[k] = *found;
    }
    context = copy_context(held, ui);
  }
  if (!context.has_signer) return refuse(ui, "No wallet configured");

  const size_t hops = route.hops;
  // The amount is typed in the route's input token, the first hop's input side.
  const uint8_t decimals = route.sides[0] == 0 ? pools[0].decimals0 : pools[0].decimals1;
  const auto amount = scale_trade_amount(context.amount.view(), decimals);
  if (!amount) return refuse(ui, amount.error());

  // The route is quoted again on the pools as the map holds them now and the amount the form
  // holds now, by the route quote every other road uses: hops that no longer connect, or a route
  // that would receive nothing, are not signed.
  std::vector<PoolViewFields> views;
  for (size_t k = 0; k < hops; ++k) views.push_back(pools[k].pool);
  const vmr::RouteQuote quote = quote_route(std::span<const PoolViewFields>(views),
                                            std::span(route.sides).first(hops), *amount);
  if (quote.gap_hop != 0) return refuse(ui, route_gap_refusal(quote));
  if (quote.amount_out == 0) return refuse(ui, kZeroQuoteRefusal);

  // Every token account the route touches is created first (idempotently): a hop into a token the
  // wallet never held would otherwise fail after the earlier hops had been paid for. Each mint
  // once.
  const Pubkey& user = context.signer.pubkey;
  std::vector<Instruction> instructions;
  std::array<Pubkey, kRouteMints> mints{};
  size_t mint_count = 0;
  for (size_t k = 0; k < hops; ++k) {
    for (const Pubkey& mint : {pools[k].pool.mint0, pools[k].pool.mint1}) {
      if (std::find(mints.begin(), mints.begin() + mint_count, mint) != mints.begin() + mint_count)
        continue;
      if (mint_count == kRouteMints) continue;
      mints[mint_count++] = mint;
      build_ata_create_idempotent_ix(instructions.emplace_back(), user, user, mint,
                                     kTokenProgramId);
    }
  }

  // Hop k swaps what hop k-1 is quoted to pay out.
  struct Hop {
    uint64_t amount;
    uint64_t quoted;
  };
  std::array<Hop, 3> legs{};
  for (size_t k = 0; k < hops; ++k) {
    legs[k] = Hop{k == 0 ? *amount : quote.hop_out[k - 1], quote.hop_out[k]};
  }
  // The larger the trade against a hop's input reserve, the tighter the minimum.
  double largest = 0;
  for (size_t k = 0; k < hops; ++k) {
    const PoolViewFields& p = pools[k].pool;
    const uint64_t reserve = route.sides[k] == 0 ? p.balance0 : p.balance1;
    if (reserve == 0) continue;
    largest = std::max(largest, static_cast<double>(legs[k].amount) / static_cast<double>(reserve));
  }
  // The factor is chosen by the route's largest share of a reserve and then used for every hop, so
  // all minimums of one route carry the same margin.
  const double factor = largest > 0.01 ? 0.995 : largest >= 0.001 ? 0.99 : 0.985;

  // Each hop swaps exactly the amount quoted for it, not what the previous hop will really
  // return: the minimums guard the difference, and the whole route is one transaction, so a hop
  // that falls short undoes them all.
  for (size_t k = 0; k < hops; ++k) {
    auto ix = build_hop_swap_ix(context.program_id, addresses[k], pools[k], route.sides[k], user,
                                legs[k].amount, route_hop_minimum(legs[k].quoted, factor));
    if (!ix) return refuse(ui, "ATA derivation failed");
    instructions.push_back(*ix);
  }

  const bool three = hops == 3;
  const SendResult result =
      send(context, instructions, three ? kThreeHopComputeUnits : kTwoHopComputeUnits);
  report(ui, result, three ? "3-hop confirmed!" : "2-hop confirmed!",
         three ? "3-hop sent (pending)" : "2-hop sent (pending)");
  tui_log(*ui.app, 0, kRouteLogLine);
}

}  // namespace vmr::tui
