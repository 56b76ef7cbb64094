#include "trading/flybrain/candles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/captured_stderr.hpp"
#include "support/service_stand_in.hpp"
#include "trading/flybrain/candle_series_for_tests.hpp"
#include "trading/flybrain/training.hpp"

namespace vmr {
namespace {

using testing::ScriptedReply;
using testing::ServiceStandIn;

// The expected start time and the lookback limits below are computed from this value, so they have
// to change with it.
constexpr int64_t kFlyTestNowMs = 1'700'000'000'000;

// With all four prices equal a candle has no range, so a test that raises one high or lowers one
// low knows exactly where the range and position come from.
MarketCandle closing_at(double close, double volume = 0) {
  return {.open = close, .high = close, .low = close, .close = close, .volume = volume};
}

TEST(FlyCandles, MemberNumbers) {
  const auto object = nlohmann::json::parse(
      R"({"i": 7, "u": 18446744073709551615, "f": -1.5, "s": "42.25", "e": "1e3",
          "bad": "4x", "empty": "", "nan": "nan", "b": true, "n": null, "o": {}})");
  EXPECT_EQ(json_member_f64(object, "i"), 7.0);
  // 2^64 - 1 has no exact double; the value read and the literal both round to 2^64, so they
  // compare equal.
  EXPECT_EQ(json_member_f64(object, "u"), 18446744073709551615.0);
  EXPECT_EQ(json_member_f64(object, "f"), -1.5);
  EXPECT_EQ(json_member_f64(object, "s"), 42.25);
  EXPECT_EQ(json_member_f64(object, "e"), 1000.0);
  // "4x" starts like a number but must be refused whole, and "nan" may parse but is not finite. A
  // boolean does not count as 0 or 1.
  for (const char* key : {"bad", "empty", "nan", "b", "n", "o", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(json_member_f64(object, key), std::nullopt);
  }
  // An array is not searched by position, even when the key looks like an index.
  EXPECT_EQ(json_member_f64(nlohmann::json::array({1}), "0"), std::nullopt);
}

TEST(FlyCandles, IntervalLengths) {
  EXPECT_EQ(candle_interval_ms("1m"), 60000);
  EXPECT_EQ(candle_interval_ms("5m"), 300000);
  EXPECT_EQ(candle_interval_ms("15m"), 900000);
  EXPECT_EQ(candle_interval_ms("1h"), 3600000);
  EXPECT_EQ(candle_interval_ms("4h"), 14400000);
  EXPECT_EQ(candle_interval_ms("1d"), 86400000);
  EXPECT_EQ(candle_interval_ms("2h"), 3600000);
  // The start time stays after the epoch.
  EXPECT_TRUE(candle_lookback_fits(472222, "1h", kFlyTestNowMs));
  // One hour more than fits: 472223 * 3,600,000 is 1,700,002,800,000, which is later than the
  // fixed time itself.
  EXPECT_FALSE(candle_lookback_fits(472223, "1h", kFlyTestNowMs));
  // Multiplied out, this count would overflow 64 bits and might look small; the division in
  // candle_lookback_fits does not have that problem.
  EXPECT_FALSE(candle_lookback_fits(UINT64_MAX, "1m", kFlyTestNowMs));
}

TEST(FlyCandles, ReturnsAndFeaturesOfShortLists) {
  std::vector<MarketCandle> c = {closing_at(100, 10), closing_at(110, 30)};
  c[1].high = 121;
  c[1].low = 99;
  EXPECT_DOUBLE_EQ(candle_return(c, 1, 1), 0.1);
  // There is no candle three steps back, so the answer is 0 and not a read before the list.
  EXPECT_EQ(candle_return(c, 1, 3), 0.0);
  EXPECT_EQ(candle_return(c, 0, 0), 0.0);
  // A zero close as the base must give 0 instead of infinity; the next lines restore it for the
  // features.
  c[0].close = 0;
  EXPECT_EQ(candle_return(c, 1, 1), 0.0);
  c[0].close = 100;

  EXPECT_EQ(candle_features(std::span(c).first(1)), FlyFeatures{});
  EXPECT_EQ(candle_features({}), FlyFeatures{});

  // Two candles: one step, m = 1, the range and position of the last candle alone, no older
  // volume.
  const FlyFeatures f = candle_features(c);
  EXPECT_FLOAT_EQ(f[0], 0.1f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.0f);
  EXPECT_EQ(f[3], 0.0f);
  EXPECT_EQ(f[4], 0.0f);                                  // one return: no spread
  EXPECT_FLOAT_EQ(f[5], static_cast<float>(22.0 / 110));  // (121 - 99) / 110
  EXPECT_FLOAT_EQ(f[6], static_cast<float>(20 / 1e-9));   // recent (10 + 30) / 2 over no older
  EXPECT_FLOAT_EQ(f[7], static_cast<float>(11 / (22 + 1e-9)));
  EXPECT_EQ(f[9], 0.0f);
  // The six-candle return is 0 in so short a window, so the difference of the two is 0 - 0.1.
  EXPECT_FLOAT_EQ(f[10], -0.1f);
  EXPECT_EQ(f[13], 0.0f);
}

TEST(FlyCandles, FeaturesOfALongWindow) {
  // Closes 100, 101, ..., 119; volume 1 for the older candles and 3 for the six newest.
  std::vector<MarketCandle> c;
  // Indexes 14 to 19 are the six newest. The six before them, 8 to 13, form the older volume
  // average of 1.
  for (int i = 0; i < 20; ++i) c.push_back(closing_at(100 + i, i >= 14 ? 3 : 1));
  c[19].high = 125;
  c[10].low = 90;  // within the last 12
  // If the window reached this far, the position would be 118 / 124, about 0.95, instead of 29 /
  // 35, about 0.83.
  c[5].low = 1;    // outside them
  const FlyFeatures f = candle_features(c);
  // The newest close is 119, so the bases 1, 3, 6 and 12 candles back are 118, 116, 113 and 107.
  EXPECT_FLOAT_EQ(f[0], static_cast<float>(1.0 / 118));
  EXPECT_FLOAT_EQ(f[1], static_cast<float>(3.0 / 116));
  EXPECT_FLOAT_EQ(f[2], static_cast<float>(6.0 / 113));
  EXPECT_FLOAT_EQ(f[3], static_cast<float>(12.0 / 107));
  // Equal steps of 1 on a growing price give slightly shrinking returns, so the deviation is small
  // but not zero.
  EXPECT_GT(f[4], 0.0f);
  EXPECT_FLOAT_EQ(f[6], static_cast<float>((3.0 - 1.0) / (1.0 + 1e-9)));
  EXPECT_FLOAT_EQ(f[7], static_cast<float>((119.0 - 90) / (125.0 - 90 + 1e-9)));
  EXPECT_FLOAT_EQ(f[9], std::fabs(f[2]));
  EXPECT_FLOAT_EQ(f[11], std::tanh(20.0f * f[1]));
  EXPECT_FLOAT_EQ(f[12], std::tanh(5.0f * f[3]));
  EXPECT_FLOAT_EQ(f[15], std::tanh(f[8]));
}

TEST(FlyTraining, LearnsTheTrendAndScoresIt) {
  const std::vector<MarketCandle> c = testing::fly_trend_candles();
  const std::span<const MarketCandle> all(c);
  // A fixed seed makes the projection, and with it the outcome of the training, repeatable.
  FlyModel model = flybrain_init_projection(kFlySeed);
  flybrain_train(model, all, 20, 4, 0.05f, 0.001f);
  // The first 60 candles end at index 59, on the rising part; the first 170 end at index 169, on
  // the falling part.
  EXPECT_EQ(flybrain_decide(model, candle_features(all.first(60))).action, FlyAction::Buy);
  EXPECT_EQ(flybrain_decide(model, candle_features(all.first(170))).action, FlyAction::Sell);

  // With a horizon of 4 the last window that can be scored ends at index 195, as 195 + 4 = 199 is
  // the last candle. From 24 to 195 there are 172 windows.
  const FlyEvaluation ev = flybrain_evaluate(model, all, 24, 200, 4);
  // Windows 24 .. 195 have a forward return.
  EXPECT_EQ(ev.holds + ev.actions, 172u);
  EXPECT_EQ(ev.buys + ev.sells, ev.actions);
  // More than half right is a loose bound, so small numeric changes in the training do not break
  // the test.
  EXPECT_GT(ev.hits, ev.actions / 2);
  // Starting at 196, the forward candle would be index 200, past the end, so nothing is counted.
  const FlyEvaluation none = flybrain_evaluate(model, all, 196, 200, 4);
  EXPECT_EQ(none.holds + none.actions, 0u);
}

TEST(FlyTraining, NeedsHorizonPlus25Candles) {
  const std::vector<MarketCandle> c = testing::fly_trend_candles();
  const std::span<const MarketCandle> all(c);
  // Reports whether training moved a weight away from zero. It relies on a fresh model's weights
  // all being zero, which the false cases below confirm as well.
  const auto trained_any = [&](size_t n, uint64_t horizon) {
    FlyModel model = flybrain_init_projection(kFlySeed);
    flybrain_train(model, all.first(n), 1, horizon, 0.05f, 0.001f);
    for (const auto& row : model.weights) {
      for (float w : row) {
        if (w != 0) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(trained_any(28, 4));
  EXPECT_TRUE(trained_any(29, 4));  // one window, ending at candle 25
  // Adding 25 to this horizon wraps around to 24, which 200 candles would seem to satisfy; the
  // length check must not be fooled by that.
  EXPECT_FALSE(trained_any(200, UINT64_MAX));
  // 176 + 25 is 201, one more than the 200 candles; a horizon of 175 needs exactly 200.
  EXPECT_FALSE(trained_any(200, 176));
  EXPECT_TRUE(trained_any(200, 175));
}

// ---- The candle request, against the service stand-in.

class FlyCandleFetch : public ::testing::Test {
 protected:
  // Fills in the method and path of the default candle request, so a test states only what the
  // service answers.
  void reply(ScriptedReply r) {
    r.method = "POST";
    r.path = "/hl/info";
    service_.script(r);
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
  // The market data's default address is on the stand-in.
  Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
};

TEST_F(FlyCandleFetch, SendsTheSnapshotRequestAndReadsTheCandles) {
  reply({.body = R"([
      {"t": 1699999000000, "o": "10.5", "h": "11", "l": 9, "c": 10.75, "v": "123.5"},
      {"t": "1699999900000", "o": 1, "h": 2, "l": 0.5, "c": "1.5"},
      {"t": 5, "o": 1, "h": 2, "l": 0.5},
      "junk", 7, null,
      {"t": 1.5, "o": 3, "h": 4, "l": 2, "c": 3.5, "v": "lots"}])"});
  const auto candles = fetch_candles(settings_, "ETH", "2h", 300, kFlyTestNowMs);
  ASSERT_TRUE(candles.has_value());
  // Seven elements go in and three come out: the third object has no close, and the text, the
  // number and the null are no objects. A bad element is skipped without failing the whole reply.
  ASSERT_EQ(candles->size(), 3u);
  EXPECT_EQ((*candles)[0].open_time_ms, 1699999000000);
  EXPECT_EQ((*candles)[0].open, 10.5);
  EXPECT_EQ((*candles)[0].high, 11);
  EXPECT_EQ((*candles)[0].low, 9);
  EXPECT_EQ((*candles)[0].close, 10.75);
  EXPECT_EQ((*candles)[0].volume, 123.5);
  EXPECT_EQ((*candles)[1].open_time_ms, 0);  // "t" as a string
  EXPECT_EQ((*candles)[1].close, 1.5);
  EXPECT_EQ((*candles)[1].volume, 0);
  // The time 1.5 is a number but no integer, and the volume "lots" is no number; both become 0 and
  // the candle stays.
  EXPECT_EQ((*candles)[2].open_time_ms, 0);
  EXPECT_EQ((*candles)[2].volume, 0);

  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/hl/info");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // "2h" is sent as given, with an hour's step for the start.
  EXPECT_EQ(requests[0].body, R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"2h",)"
                              R"("startTime":1698920000000,"endTime":1700000000000}})");
}

TEST_F(FlyCandleFetch, EachFailureNamesItsStage) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    // The whole text expected on standard error; it is empty for a reply that is valid but holds
    // no usable candle.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an upstream error",
       {.status = 502, .body = "<html>bad gateway</html>"},
       "candle fetch: HTTP 502 from Hyperliquid Info (upstream, not the coin)\n"},
      {"a reply that is no JSON",
       {.body = "[{\"o\":"},
       "candle fetch: bad JSON from Hyperliquid\n"},
      {"an object",
       {.body = R"({"error":"unknown coin"})"},
       "candle fetch: not an array (is coin 'DOGE' listed on HL perps?)\n"},
      {"no usable candle", {.body = R"([{"o":1,"h":1,"l":1}])"}, ""},
      {"a dropped connection",
       {.drop = true},
       "candle fetch failed: Hyperliquid Info unreachable\n"},
      {"a stall past the time-out",
       {.stall = true},
       "candle fetch failed: Hyperliquid Info unreachable\n"},
  };
  // Shortens the wait for the stalled reply, which ends only by the time-out.
  settings_.set(Setting::MarketDataTimeoutMs, "300");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    reply(c.reply);
    // Created anew for each case, so its text holds the output of that one call.
    testing::CapturedStderr err;
    EXPECT_EQ(fetch_candles(settings_, "DOGE", "1h", 10, kFlyTestNowMs), fail(Error::NetworkError));
    EXPECT_EQ(err.text, c.message);
  }
}

TEST_F(FlyCandleFetch, RefusesTextsAndSpansBeforeSending) {
  testing::CapturedStderr err;
  // The first two calls fail on their texts. The third has valid texts and fails on the lookback
  // alone.
  EXPECT_EQ(fetch_candles(settings_, "../x", "1h", 10, kFlyTestNowMs), fail(Error::InvalidArgument));
  EXPECT_EQ(fetch_candles(settings_, "BTC", "1h\"", 10, kFlyTestNowMs), fail(Error::InvalidArgument));
  EXPECT_EQ(fetch_candles(settings_, "BTC", "1m", UINT64_MAX, kFlyTestNowMs), fail(Error::InvalidArgument));
  EXPECT_EQ(err.text, "");
  // No request may have been recorded: the refusal comes before anything is sent, and without a
  // message.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(FlyCandleFetch, TheProxyIsASetting) {
  settings_.set(Setting::MarketDataUrl, service_.url() + "/other/proxy");
  // Scripted directly, because the fixture's reply() would set the default path.
  service_.script(ScriptedReply{.method = "POST", .path = "/other/proxy", .body = "[]"});
  testing::CapturedStderr err;
  // An empty array holds no candle and so gives NetworkError; what counts here is the path of the
  // request that was sent.
  EXPECT_EQ(fetch_candles(settings_, "BTC", "1h", 1, kFlyTestNowMs), fail(Error::NetworkError));
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].path, "/other/proxy");
}

}  // namespace
}  // namespace vmr
