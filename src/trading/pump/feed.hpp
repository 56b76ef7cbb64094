// What the pump commands take from the product's service: a mint's fee-account tuple (the
// accounts a current PumpFun trade needs), read with the JSON parser, and the live feed of
// launches, read by a text scan; the per-mint state that turns successive feed readings into a
// momentum figure; and the small text routines the pump commands share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr {

inline constexpr size_t kPumpTupleFieldMax = 64;
inline constexpr size_t kPumpFeeRecipientsMax = 254;  // joined, commas included
inline constexpr size_t kPumpSellerMax = 45;
inline constexpr size_t kPumpSellAccountsMax = 20;
inline constexpr size_t kPumpTupleReplyMax = 65'536;
inline constexpr uint32_t kPumpTupleTimeoutMs = 30'000;
inline constexpr size_t kPumpFeedReplyMax = 524'288;
inline constexpr uint32_t kPumpFeedTimeoutMs = 15'000;
inline constexpr size_t kPumpRunnerTableMax = 400;

// A mint's fee-account tuple; an empty text is an absent field.
struct PumpFeeTuple {
  std::string creator_vault;
  std::string fee_pda16;
  std::string fee_pda17;
  std::string fee_recipients;  // keys joined by ","
  // The sell variant's: a recent seller, that sell's accounts and their writable flags.
  std::string seller;
  std::vector<std::string> sell_accounts;
  std::vector<bool> sell_writable;
};

// The tuple of a reply body, read as JSON (member order and white space free). Unless the body is
// an object whose "ok" is the boolean true: prints "tuple endpoint: " and the reply's "error"
// text (or "not ok") and gives TupleNotOk.
Result<PumpFeeTuple> parse_fee_tuple(std::string_view body, bool sell);

// GETs service base + "/pumpfun/tuple?mint=" + mint (+ "&sell=1"), then parse_fee_tuple.
// TupleFetchFailed, silently, when the request cannot be made.
Result<PumpFeeTuple> pump_fetch_fee_tuple(const Settings& settings, std::string_view mint,
                                          bool sell);

// GETs the live feed (service base + "/pumpfun?limit=60"): its body on a 2xx reply. Otherwise
// FeedFetchFailed, announcing the first failure of an outage once ("... the scanner is BLIND,
// not idle") and its end once ("pumpfun feed: recovered (HTTP <status>)"). `timeout_ms` bounds
// the whole request; a test of a stalled service passes a short one.
Result<std::string> pump_fetch_feed(const Settings& settings,
                                    uint32_t timeout_ms = kPumpFeedTimeoutMs);

// Clears the process-wide feed-blind flag (tests).
void reset_pump_feed_blind_for_testing();

// One launch of the feed.
struct PumpFeedItem {
  std::string_view mint;  // 43..45 characters
  double liquidity = 0;   // the curve's real SOL reserves, in SOL
  double progress = 0;    // percent; 0 when the item has none
};

// Yields the feed's items in body order, skipping mints of another length, completed curves and
// items without reserves.
class PumpFeedScan {
 public:
  explicit PumpFeedScan(std::string_view body) : body_(body) {}
  std::optional<PumpFeedItem> next();

 private:
  std::string_view body_;
  size_t at_ = 0;
};

// The per-mint state of one command run.
struct PumpRunnerState {
  double liquidity = 0;
  int64_t seen_at = 0;
  int64_t cooldown_until = 0;
  double momentum = 0;  // SOL per minute at the last reading
  double progress = 0;
  std::string mint;
};

// The table of at most 400 runners.
class PumpRunnerTable {
 public:
  // What an update reports of a runner seen before.
  struct Momentum {
    double now = 0;
    double previous = 0;
  };
  // Records `item` read at `now` (wall-clock seconds). A first sighting (or an item past a full
  // table) reports nothing; a later one reports the new and the previous momentum.
  std::optional<Momentum> update(const PumpFeedItem& item, int64_t now);
  // The entry of `mint`, when it is held.
  PumpRunnerState* find(std::string_view mint);
  size_t size() const { return entries_.size(); }

 private:
  std::vector<PumpRunnerState> entries_;
};

// A quoted key's string value: after the key, spaces and colons, a double-quoted text of 1..64
// bytes; anything else is absent (empty).
std::string json_string_field(std::string_view text, std::string_view key);

// A key's number: after it, spaces and double quotes, the longest run of 0-9 + - . e E read as a
// decimal; nothing when there is no run or it does not read.
std::optional<double> json_number_field(std::string_view text, std::string_view key);

// The shortest plain decimal text that reads back to `value` (0.008 -> "0.008").
std::string format_f64_alloc(double value);

// "Error: invalid SOL amount: " + text + "\n".
void print_invalid_sol_amount(std::string_view text);

}  // namespace vmr
