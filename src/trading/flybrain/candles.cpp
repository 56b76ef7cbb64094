/*
 * Fetches market candles with one POST and reduces a window of them to the sixteen features of the
 * predictor. fetch_candles checks its arguments, sends the request and passes each array element
 * to candle_of, which drops those without four readable prices. The candles keep the reply's
 * order, while candle_features takes the last one as the newest, so correct features rest on an
 * oldest-first reply. Nothing is kept between calls.
 */
#include "trading/flybrain/candles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/clock.hpp"
#include "core/curl_request.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/flybrain/weights_file.hpp"

namespace vmr {

// "1h" has no branch of its own: it reaches the final return together with unknown texts such as
// "2h".
int64_t candle_interval_ms(std::string_view interval) {
  if (interval == "1m") return 60'000;
  if (interval == "5m") return 300'000;
  if (interval == "15m") return 900'000;
  if (interval == "4h") return 14'400'000;
  if (interval == "1d") return 86'400'000;
  return 3'600'000;
}

bool candle_lookback_fits(uint64_t count, std::string_view interval, int64_t now_ms) {
  const auto step = static_cast<uint64_t>(candle_interval_ms(interval));
  // Must come before the cast below, which would turn a negative time into a huge unsigned one.
  if (now_ms <= 0) return false;
  // Dividing avoids count * step, which could overflow. The - 1 keeps the start at 1 or later: at
  // 1,700,000,000,000 with hourly candles the limit is 472222, which leaves a start of 800,000.
  return count <= (static_cast<uint64_t>(now_ms) - 1) / step;
}

std::optional<double> json_member_f64(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    auto value = parse_float<double>(it->get_ref<const std::string&>());
    // A text that parses to NaN or infinity counts as no number, since it would spread through the
    // sums of the features.
    if (value && std::isfinite(*value)) return value;
  }
  return std::nullopt;
}

namespace {

// An element that is no object fails at the first price, because json_member_f64 finds no member
// in it. The time and volume are optional and fall back to 0.
std::optional<MarketCandle> candle_of(const nlohmann::json& element) {
  const auto o = json_member_f64(element, "o");
  const auto h = json_member_f64(element, "h");
  const auto l = json_member_f64(element, "l");
  const auto c = json_member_f64(element, "c");
  if (!o || !h || !l || !c) return std::nullopt;
  MarketCandle candle{.open = *o, .high = *h, .low = *l, .close = *c};
  const auto t = element.find("t");
  // An unsigned time above the int64_t maximum would change its value in the conversion, so it is
  // left at 0, as is a time given as text or fraction.
  if (t != element.end() && t->is_number_integer() &&
      !(t->is_number_unsigned() && t->get<uint64_t>() > std::numeric_limits<int64_t>::max())) {
    candle.open_time_ms = t->get<int64_t>();
  }
  candle.volume = json_member_f64(element, "v").value_or(0);
  return candle;
}

}  // namespace

Result<std::vector<MarketCandle>> fetch_candles(const Settings& settings, std::string_view coin,
                                                std::string_view interval, uint64_t count,
                                                int64_t now_ms) {
  const int64_t now = now_ms;
  // Both texts go into the JSON body below without escaping, where a quote would end the string
  // early, so they are checked first.
  if (!flybrain_market_text_ok(coin) || !flybrain_market_text_ok(interval) ||
      !candle_lookback_fits(count, interval, now)) {
    return fail(Error::InvalidArgument);
  }
  // The lookback check above guarantees that this product does not overflow and that the start is
  // positive.
  const int64_t start = now - static_cast<int64_t>(count) * candle_interval_ms(interval);
  std::string body = R"({"type":"candleSnapshot","req":{"coin":")";
  body += coin;
  body += R"(","interval":")";
  body += interval;
  body +=
      R"(","startTime":)" + std::to_string(start) + R"(,"endTime":)" + std::to_string(now) + "}}";
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = settings.value(Setting::MarketDataUrl);
  request.headers = {"Content-Type: application/json"};
  request.body = std::move(body);
  request.total_timeout_ms = settings.ms(Setting::MarketDataTimeoutMs);
  auto reply = curl_request(request);
  if (!reply) {
    if (reply.error() == Error::CurlFailed) {
      stderr_write("candle fetch failed: Hyperliquid Info unreachable\n");
    } else {
      eprint("candle fetch failed (curl): {}\n", error_name(reply.error()));
    }
    return fail(Error::NetworkError);
  }
  if (reply->status < 200 || reply->status > 299) {
    eprint("candle fetch: HTTP {} from Hyperliquid Info (upstream, not the coin)\n", reply->status);
    return fail(Error::NetworkError);
  }
  // The false turns exceptions off: malformed text gives a discarded value, tested next.
  const nlohmann::json root = nlohmann::json::parse(reply->body, nullptr, false);
  if (root.is_discarded()) {
    stderr_write("candle fetch: bad JSON from Hyperliquid\n");
    return fail(Error::NetworkError);
  }
  if (!root.is_array()) {
    eprint("candle fetch: not an array (is coin '{}' listed on HL perps?)\n", coin);
    return fail(Error::NetworkError);
  }
  std::vector<MarketCandle> candles;
  candles.reserve(root.size());
  for (const nlohmann::json& element : root) {
    if (auto candle = candle_of(element)) candles.push_back(*candle);
  }
  if (candles.empty()) return fail(Error::NetworkError);
  return candles;
}

// The test i < k comes first because i - k is unsigned and would wrap to a huge index.
double candle_return(std::span<const MarketCandle> candles, size_t i, size_t k) {
  if (i < k || i >= candles.size()) return 0;
  const double before = candles[i - k].close;
  if (before == 0) return 0;
  return (candles[i].close - before) / before;
}

FlyFeatures candle_features(std::span<const MarketCandle> candles) {
  FlyFeatures f{};
  if (candles.size() < 2) return f;
  const size_t last = candles.size() - 1;
  // The number of steps back from the newest candle, at most 12. As m never exceeds last, last - j
  // - 1 below stays at 0 or more.
  const size_t m = std::min<size_t>(last, 12);

  const auto ret1 = static_cast<float>(candle_return(candles, last, 1));
  const auto ret3 = static_cast<float>(candle_return(candles, last, 3));
  const auto ret6 = static_cast<float>(candle_return(candles, last, 6));
  const auto ret12 = static_cast<float>(candle_return(candles, last, 12));

  double sum = 0;
  size_t steps = 0;
  std::array<double, 12> r{};
  for (size_t j = 0; j < m; ++j) {
    const double before = candles[last - j - 1].close;
    if (before == 0) continue;
    // Results are packed by steps, not j, so a skipped zero close leaves no gap in r.
    r[steps] = (candles[last - j].close - before) / before;
    sum += r[steps++];
  }
  double mean = steps > 0 ? sum / static_cast<double>(steps) : 0;
  double spread = 0;
  for (size_t j = 0; j < steps; ++j) spread += (r[j] - mean) * (r[j] - mean);
  // The population deviation: it divides by the number of returns, so a single return gives 0.
  const auto vol =
      static_cast<float>(steps > 0 ? std::sqrt(spread / static_cast<double>(steps)) : 0);

  double range_sum = 0;
  size_t ranged = 0;
  for (size_t j = 0; j < m; ++j) {
    const MarketCandle& c = candles[last - j];
    if (c.close == 0) continue;
    range_sum += (c.high - c.low) / c.close;
    ++ranged;
  }
  const double range = ranged > 0 ? range_sum / static_cast<double>(ranged) : 0;

  // Candles last - from down to last - to, those that exist.
  const auto average_volume = [&](size_t from, size_t to) {
    double total = 0;
    size_t n = 0;
    // The second condition stops at the oldest candle; a range wholly beyond it gives 0.
    for (size_t back = from; back <= to && back <= last; ++back) {
      total += candles[last - back].volume;
      ++n;
    }
    return n > 0 ? total / static_cast<double>(n) : 0.0;
  };
  const double recent = average_volume(0, 5);
  const double older = average_volume(6, 11);
  // The tiny addend keeps the quotient finite without older volume: a recent average of 20 then
  // gives about 2e10.
  const double volume_change = (recent - older) / (older + 1e-9);

  double hi = candles[last].high;
  double lo = candles[last].low;
  // Covers the m newest candles: with last = 19 and m = 12, indexes 8 to 19.
  for (size_t i = last + 1 - m; i <= last; ++i) {
    hi = std::max(hi, candles[i].high);
    lo = std::min(lo, candles[i].low);
  }
  // 0 is the window's low and 1 its high; a flat window gives 0 instead of dividing by zero.
  const double position = (candles[last].close - lo) / (hi - lo + 1e-9);

  f[0] = ret1;
  f[1] = ret3;
  f[2] = ret6;
  f[3] = ret12;
  f[4] = vol;
  f[5] = static_cast<float>(range);
  f[6] = static_cast<float>(volume_change);
  f[7] = static_cast<float>(position);
  f[8] = static_cast<float>(static_cast<double>(ret3) / (static_cast<double>(vol) + 1e-6));
  f[9] = std::fabs(ret6);
  f[10] = ret6 - ret1;
  f[11] = std::tanh(20.0f * ret3);
  // tanh bounds the value to -1 .. 1: a three-candle return of 0.05 becomes tanh(1), about 0.76.
  f[12] = std::tanh(5.0f * ret12);
  f[13] = ret6 * ret1;
  f[14] = f[6] * ret3;
  // This and f[15] read features set above, so f[6] and f[8] must be assigned first.
  f[15] = std::tanh(f[8]);
  return f;
}

}  // namespace vmr
