/*
 * Turns the candle rings of a pool account into a printed average price. The command checks its
 * words before it loads the configuration or touches the network, then reads the pool and hands it
 * to the report builder. The builder has the samples collected, averages them and sets the reserve
 * ratio or spot price beside the result. Collecting and formatting need only the decoded pool and
 * the window, so they run without a network.
 */
#include "pool/twap.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/config.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Fields follow the order of TwapWindow: word, alias, samples, daily, label. Each alias is its
// row's index and the default window is picked by position, so reordering the rows changes what
// users get. A sample count above the ring size would read some slots twice.
constexpr std::array<TwapWindow, 4> kTwapWindows = {{
    {"1h", "0", 1, false, "1 hour"},
    {"4h", "1", 4, false, "4 hours"},
    {"24h", "2", 24, false, "24 hours"},
    {"7d", "3", 7, true, "7 days"},
}};

// Stable pools price near 1.0 whatever their reserves, so their ratio is shown as a ratio only.
bool is_stable(const PoolAccount& pool) { return pool.amp >= 2; }

}  // namespace

// The comparison is exact and case-sensitive, so "1H" finds nothing.
std::optional<TwapWindow> find_twap_window(std::string_view word) {
  for (const TwapWindow& w : kTwapWindows) {
    if (word == w.word || word == w.alias) return w;
  }
  return std::nullopt;
}

TwapWindow default_twap_window() { return kTwapWindows[2]; }

TwapSamples collect_twap_samples(const PoolAccount& pool, const TwapWindow& window) {
  const size_t ring = window.daily ? pool.daily_candles.size() : pool.hourly_candles.size();
  const size_t newest = window.daily ? pool.daily_index : pool.hourly_index;
  TwapSamples s;
  for (size_t k = 0; k < window.samples; ++k) {
    // Adding ring before subtracting k keeps the unsigned value from wrapping below zero: newest 2
    // in a ring of 24 at k = 3 gives 23 % 24, slot 23.
    const size_t slot = (newest + ring - k) % ring;
    const Candle& c = window.daily ? pool.daily_candles[slot] : pool.hourly_candles[slot];
    // A zero open is left out of both the sum and the count; counting it would pull the average
    // down.
    if (c.open == 0) continue;
    s.sum += c.open;
    ++s.count;
  }
  return s;
}

std::string format_twap_report(const PoolAccount& pool, std::string_view pool_text,
                               const TwapWindow& window) {
  std::string out = "\n=== TWAP ORACLE QUERY ===\n";
  out += fmt::format("Pool:   {}\nWindow: {}\nType:   {}\n\n", pool_text, window.label,
                     is_stable(pool) ? "Stable" : "Volatile");
  const TwapSamples s = collect_twap_samples(pool, window);
  // Leaving here also protects the division by the count below.
  if (s.count == 0) {
    out += "No TWAP data available for this window.\n";
    out += "Pool may not have enough trading history.\n";
    return out;
  }
  // Integer division drops the fraction, and the decimal price is derived from this cut value, so
  // the two figures printed together agree.
  const uint64_t scaled = s.sum / s.count;
  const double price = static_cast<double>(scaled) / kCandlePriceScale;
  out += "--- TWAP Results ---\n";
  out += fmt::format("TWAP Price:     {:.6f} (scaled 1e6: {})\n", price, scaled);
  out += fmt::format("Sample Count:   {}/{}\n", s.count, window.samples);
  // Confidence is only the share of the window's candles that held a price: 6 of 24 gives 25.0%.
  out += fmt::format("Confidence:     {:.1f}%\n",
                     static_cast<double>(s.count) / window.samples * 100.0);
  if (pool.balance0 != 0 && pool.balance1 != 0) {
    const double ratio = static_cast<double>(pool.balance1) / static_cast<double>(pool.balance0);
    if (is_stable(pool)) {
      out += fmt::format(
          "\nReserve Ratio:  {:.6f}  (StableSwap marginal price is ~1.0, not this ratio)\n", ratio);
    } else {
      out += fmt::format("\nSpot Price:     {:.6f}\n", ratio);
      if (price > 0) {
        // A spot price of 1.5 against an average of 2.0 gives -25.00%. A negative number prints
        // its own sign, so only the plus has to be added.
        const double deviation = (ratio - price) / price * 100.0;
        out += fmt::format("TWAP Deviation: {}{:.2f}%\n", deviation >= 0 ? "+" : "", deviation);
      }
    }
  }
  return out;
}

CommandResult pool_twap(const Context& ctx, Args words) {
  auto key =
      required_address_word(words, pool_wording("Usage: vmr pool twap <pool> [window]\n"
                                                "       window: 1h, 4h, 24h, 7d (default: 24h)\n"));
  if (!key) return key.error();
  const std::string_view pool_text = words[0];
  TwapWindow window = default_twap_window();
  if (words.size() > 1) {
    auto named = find_twap_window(words[1]);
    if (!named) {
      eprint("Error: Invalid window '{}'. Use 1h, 4h, 24h, or 7d\n", shown_word(words[1]));
      return fail(Error::InvalidArgument);
    }
    window = *named;
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);
  // Read as a trade reads it, but a paused pool keeps its price.
  PoolReadWording read = kTradePoolRead;
  read.refuse_paused = false;
  auto pool = read_pool(client, config->program_id, *key, pool_text, read);
  if (!pool) return fail(pool.error());
  stderr_write(format_twap_report(*pool, pool_text, window));
  return {};
}

}  // namespace vmr
