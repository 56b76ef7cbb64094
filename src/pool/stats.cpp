/*
 * Reports the trading history and fee counters stored in a pool account. pool_stats reads the pool
 * and writes the report, while format_pool_statistics builds the whole text from the account
 * alone, without any output of its own, so it can be used without a network. The candles sit in a
 * ring, and the table walks it from the newest to the oldest.
 */
#include "pool/stats.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/base58.hpp"
#include "core/config.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "pool/candle_chart.hpp"
#include "pool/pool_read.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr uint8_t kStatsNextStepsAction = 7;  // show, twap, quote

constexpr std::string_view kTableHeading =
    "=== HOURLY CANDLES (last 24h) ===\n"
    " Ago  | Open      | High      | Low       | Close     | Vol\n"
    "------+-----------+-----------+-----------+-----------+-----\n";

// Hours are padded to two digits, so " 5h" and "12h" take the same width.
std::string age_text(size_t hours) {
  if (hours == 0) return "  now";
  return fmt::format("{:>2}h", hours);
}

// The cast comes before the division, so the fraction of the scaled price is kept.
double price(uint32_t raw) { return static_cast<double>(raw) / kCandlePriceScale; }

// The fallback label is used only when the mint is not a known one; the amount is scaled by the
// view's decimals either way.
void append_fee_line(std::string& out, char index, const Pubkey& mint, std::string_view fallback,
                     uint64_t raw) {
  const MintView view = view_mint(mint);
  const std::string_view label = view.known ? view.known->symbol : fallback;
  out += fmt::format("Fee {} ({}): {:.6f} ({} raw)\n", index, label,
                     human_amount(raw, view.decimals), raw);
}

}  // namespace

std::string format_pool_statistics(const PoolAccount& pool) {
  std::string out = "=== POOL STATISTICS ===\n\n";
  out += fmt::format("Trade Count:    {}\n", pool.trade_count);
  out += fmt::format("Trade Sum:      {}\n", pool.trade_sum);
  out += fmt::format("Max Price:      {} (scaled 1e6)\n", pool.trade_max);
  out += fmt::format("Min Price:      {} (scaled 1e6)\n", pool.trade_min);
  out += fmt::format("Last Hour Slot: {}\n\n", pool.hour_slot);
  // The second argument selects the period: false for the hour, true for the seven days.
  out += fmt::format("Avg Price (1h): {:.6f}\n", compute_candle_average(pool, false));
  out += fmt::format("Avg Price (7d): {:.6f}\n\n", compute_candle_average(pool, true));

  out += kTableHeading;
  const size_t n = pool.hourly_candles.size();
  for (size_t h = 0; h < n; ++h) {
    // h is the age in hours and n - 1 - h the position counted from the oldest candle. With 24
    // candles, h = 0 asks for position 23, the newest, and h = 23 for position 0. candle_ring_slot
    // then maps that position into the ring by way of hourly_index.
    const Candle& c = pool.hourly_candles[candle_ring_slot(pool.hourly_index, n - 1 - h, n)];
    // A skipped hour leaves the other ages as they are, because h still advances: the rows may
    // jump from "now" to " 3h".
    if (candle_is_empty(c)) continue;
    out += fmt::format(" {:<4} | {:>9.6f} | {:>9.6f} | {:>9.6f} | {:>9.6f} | {}\n", age_text(h),
                       price(c.open), price(candle_high(c)), price(candle_low(c)),
                       price(candle_close(c)), c.volume);
  }

  out += "\n=== ACCUMULATED FEES ===\n";
  append_fee_line(out, '0', pool.mint0, "token0", pool.admin_fee0);
  append_fee_line(out, '1', pool.mint1, "token1", pool.admin_fee1);
  // The comparison is strict, so a counter of exactly kAbnormalAdminFee passes. One warning covers
  // both counters.
  if (pool.admin_fee0 > kAbnormalAdminFee || pool.admin_fee1 > kAbnormalAdminFee) {
    out += "\n  WARNING: Admin fee values appear abnormally large.\n";
    out += "  This may indicate an on-chain overflow or uninitialized data.\n";
  }
  return out;
}

// Address and configuration are checked before the fetching message appears, so that line is
// printed only when a read is about to be made. The report and the next steps follow only a
// successful read.
CommandResult pool_stats(const Context& ctx, Args words) {
  auto key = required_address_word(words, pool_wording("Usage: vmr pool stats <address>\n",
                                                       Error::MissingArgument, kPoolWordLabelled));
  if (!key) return key.error();
  const std::string_view text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  stderr_write(fmt::format("Fetching pool stats for {}...\n\n", text));

  const RpcClient client = ctx.rpc_client(*config);
  auto pool = read_pool(client, config->program_id, *key, text, kViewPoolRead);
  if (!pool) return fail(pool.error());
  stderr_write(format_pool_statistics(*pool));
  print_next_steps(next_steps_with(kStatsNextStepsAction, kSlotPool, text));
  return {};
}

}  // namespace vmr
