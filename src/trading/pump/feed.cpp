/*
 * Supplies the pump commands with data from two service endpoints and turns it into figures they
 * can act on. A fee tuple is fetched, parsed as JSON and copied into a PumpFeeTuple. The launch
 * feed takes another path: its body is fetched as plain text, PumpFeedScan picks items out of it
 * by searching for keys, and PumpRunnerTable compares an item with the last reading of the same
 * mint. Scanned items hold views into the feed body, so that body must outlive them, while the
 * table keeps its own copy of the mint. Feed fetches share one process-wide outage flag.
 */
#include "trading/pump/feed.hpp"

#include <charconv>
#include <cstdlib>

#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Set from the first failed feed fetch of an outage until the next good one, so that an outage
// is announced once and its end once.
bool g_feed_blind = false;

// Colon and opening quote are part of the match, so a mint is found only where the feed has no
// white space between key and value.
constexpr std::string_view kMintKey = "\"mint\":\"";
constexpr std::string_view kNumberChars = "0123456789+-.eE";

// Moves `at` forward in place; the result tells whether a character is left to read there.
bool skip_separators(std::string_view text, size_t& at, std::string_view chars) {
  while (at < text.size() && chars.find(text[at]) != std::string_view::npos) ++at;
  return at < text.size();
}

// The position just after `"key"` and the spaces and colons that follow it; npos when absent.
size_t after_key(std::string_view text, std::string_view key) {
  // The closing quote keeps a key from matching the start of a longer one: `fee` does not match
  // `"feeRecipient"`.
  std::string quoted = "\"";
  quoted += key;
  quoted += '"';
  size_t at = text.find(quoted);
  if (at == std::string_view::npos) return at;
  at += quoted.size();
  // May stop at the end of the text, so a caller has to check the bound before it reads the
  // character there.
  skip_separators(text, at, " :");
  return at;
}

// A string member of 1..max_bytes bytes; empty when absent, of another kind, empty or longer.
std::string tuple_text(const Json& body, std::string_view key, size_t max_bytes) {
  const auto member = body.find(key);
  if (member == body.end() || !member->is_string()) return {};
  const std::string& text = member->get_ref<const std::string&>();
  // An overlong text is dropped whole, since a shortened key would name a different account.
  return text.size() <= max_bytes ? text : std::string();
}

// The strings of an array member in order; other elements are passed over.
std::vector<std::string_view> tuple_strings(const Json& body, std::string_view key) {
  // The views point into strings owned by `body`, which must stay alive and unchanged while they
  // are used.
  std::vector<std::string_view> texts;
  const auto member = body.find(key);
  if (member == body.end() || !member->is_array()) return texts;
  for (const Json& item : *member) {
    if (item.is_string()) texts.emplace_back(item.get_ref<const std::string&>());
  }
  return texts;
}

// The array is preferred; the single `feeRecipient` member counts only when the array yields no
// usable key.
std::string joined_fee_recipients(const Json& body) {
  std::string joined;
  for (std::string_view key : tuple_strings(body, "feeRecipients")) {
    if (key.empty() || joined.size() + key.size() > kPumpFeeRecipientsMax) continue;
    if (!joined.empty()) joined += ',';
    joined += key;
  }
  if (joined.empty()) joined = tuple_text(body, "feeRecipient", kPumpTupleFieldMax);
  return joined;
}

void read_sell_vector(const Json& body, PumpFeeTuple& tuple) {
  tuple.seller = tuple_text(body, "seller", kPumpSellerMax);
  for (std::string_view key : tuple_strings(body, "sellAccounts")) {
    if (tuple.sell_accounts.size() < kPumpSellAccountsMax && !key.empty() &&
        key.size() <= kPumpSellerMax) {
      tuple.sell_accounts.emplace_back(key);
    }
  }
  const auto flags = body.find("sellWritable");
  if (flags == body.end() || !flags->is_array()) return;
  for (const Json& flag : *flags) {
    // Keeps the flags from outnumbering the accounts. There may still be fewer, so an index valid
    // for `sell_accounts` need not be valid for `sell_writable`.
    if (tuple.sell_writable.size() >= tuple.sell_accounts.size()) break;
    if (flag.is_boolean()) tuple.sell_writable.push_back(flag.get<bool>());
  }
}

}  // namespace

std::string json_string_field(std::string_view text, std::string_view key) {
  const size_t at = after_key(text, key);
  // The bound test covers a text that ends right after the key and must come before `text[at]` is
  // read.
  if (at == std::string_view::npos || at >= text.size() || text[at] != '"') return {};
  const size_t close = text.find('"', at + 1);
  if (close == std::string_view::npos) return {};
  const std::string_view value = text.substr(at + 1, close - at - 1);
  if (value.empty() || value.size() > kPumpTupleFieldMax) return {};
  return std::string(value);
}

// Unlike json_string_field, this searches for `key` exactly as given, so the caller includes the
// quotes and the colon.
std::optional<double> json_number_field(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  // Skipping the quote lets a number sent as a string be read too: `"5000"` gives 5000.
  skip_separators(text, at, " \"");
  size_t end = at;
  while (end < text.size() && kNumberChars.find(text[end]) != std::string_view::npos) ++end;
  if (end == at) return std::nullopt;
  // strtod needs a terminating zero, which a view into a larger text does not have.
  const std::string run(text.substr(at, end - at));
  char* stop = nullptr;
  const double value = std::strtod(run.c_str(), &stop);
  // The run may hold number characters that form no single number: for `1.2.3` strtod stops after
  // `1.2`, and the whole run is refused.
  if (stop != run.c_str() + run.size()) return std::nullopt;
  return value;
}

std::string format_f64_alloc(double value) {
  std::array<char, 400> buffer;
  // Fixed notation has no exponent, so extreme values are long: the largest double has 309 digits
  // and 5e-324 takes 326 characters. Both fit in 400 bytes with a sign.
  const auto done =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), done.ptr);
}

void print_invalid_sol_amount(std::string_view text) {
  stderr_write("Error: invalid SOL amount: " + shown_word(text) + "\n");
}

Result<PumpFeeTuple> parse_fee_tuple(std::string_view body, bool sell) {
  // Read as JSON: members in any order, with any white space between the tokens.
  const Result<Json> parsed = json_parse(body);
  const bool is_object = parsed && parsed->is_object();
  // The default iterator is only a placeholder; the test below stops at `!is_object` before
  // comparing or reading it.
  const auto ok = is_object ? parsed->find("ok") : Json::const_iterator();
  if (!is_object || ok == parsed->end() || *ok != true) {
    // An error text over the field limit comes back empty and is therefore printed as "not ok".
    const std::string error = is_object ? tuple_text(*parsed, "error", kPumpTupleFieldMax) : "";
    stderr_write("tuple endpoint: " + (error.empty() ? "not ok" : sanitize_outside_line(error)) +
                 "\n");
    return fail(Error::TupleNotOk);
  }
  PumpFeeTuple tuple;
  // A missing or overlong member leaves its field empty and does not fail the parse, so callers
  // must check the fields they need.
  tuple.creator_vault = tuple_text(*parsed, "creatorVault", kPumpTupleFieldMax);
  tuple.fee_pda16 = tuple_text(*parsed, "feePda16", kPumpTupleFieldMax);
  tuple.fee_pda17 = tuple_text(*parsed, "feePda17", kPumpTupleFieldMax);
  tuple.fee_recipients = joined_fee_recipients(*parsed);
  if (sell) read_sell_vector(*parsed, tuple);
  return tuple;
}

Result<PumpFeeTuple> pump_fetch_fee_tuple(const Settings& settings, std::string_view mint,
                                          bool sell) {
  std::string url = settings.service_address(kServicePumpfunTuplePath);
  url += mint;
  if (sell) url += "&sell=1";
  const CurlRequest request =
      curl_get_for(settings, std::move(url), kPumpTupleTimeoutMs, kPumpTupleReplyMax);
  auto reply = curl_request(request);
  if (!reply) return fail(Error::TupleFetchFailed);
  // The HTTP status is not examined here; the `ok` member of the body decides.
  return parse_fee_tuple(reply->body, sell);
}

Result<std::string> pump_fetch_feed(const Settings& settings, uint32_t timeout_ms) {
  const CurlRequest request = curl_get_for(
      settings, settings.service_address(kServicePumpfunFeedPath), timeout_ms, kPumpFeedReplyMax);
  auto reply = curl_request(request);
  if (reply && reply->status >= 200 && reply->status <= 299) {
    if (g_feed_blind) {
      g_feed_blind = false;
      eprint("pumpfun feed: recovered (HTTP {})\n", reply->status);
    }
    return std::move(reply->body);
  }
  // Later failures of the same outage print nothing but still return the error below.
  if (!g_feed_blind) {
    g_feed_blind = true;
    if (reply) {
      eprint("pumpfun feed: HTTP {} — the scanner is BLIND, not idle\n", reply->status);
    } else if (reply.error() == Error::CurlFailed) {
      stderr_write("pumpfun feed: no HTTP status from curl — the scanner is BLIND, not idle\n");
    } else {
      stderr_write("pumpfun feed: curl failed — the scanner is BLIND, not idle\n");
    }
  }
  return fail(Error::FeedFetchFailed);
}

void reset_pump_feed_blind_for_testing() { g_feed_blind = false; }

std::optional<PumpFeedItem> PumpFeedScan::next() {
  while (true) {
    const size_t key = body_.find(kMintKey, at_);
    if (key == std::string_view::npos) return std::nullopt;
    const size_t start = key + kMintKey.size();
    const size_t close = body_.find('"', start);
    if (close == std::string_view::npos) return std::nullopt;
    // Advancing before the checks means that each `continue` below moves on to the following mint
    // instead of finding this one again.
    at_ = close;
    const std::string_view mint = body_.substr(start, close - start);
    if (mint.size() < 43 || mint.size() > 45) continue;
    // An item's fields are searched from its mint up to the next mint key, or to the end of the
    // body, so a neighbour's later values are not taken for its own.
    const size_t next_key = body_.find(kMintKey, close);
    const std::string_view region = body_.substr(
        close, next_key == std::string_view::npos ? std::string_view::npos : next_key - close);
    if (region.find("\"complete\":true") != std::string_view::npos) continue;
    const auto reserves = json_number_field(region, "\"real_sol_reserves\":");
    if (!reserves) continue;
    // Reserves arrive in lamports: 30,000,000,000 becomes 30 SOL.
    return PumpFeedItem{.mint = mint,
                        .liquidity = *reserves / 1e9,
                        .progress = json_number_field(region, "\"progress_pct\":").value_or(0)};
  }
}

std::optional<PumpRunnerTable::Momentum> PumpRunnerTable::update(const PumpFeedItem& item,
                                                                 int64_t now) {
  PumpRunnerState* entry = find(item.mint);
  if (entry == nullptr) {
    // Nothing is evicted, so once the table is full a new mint stays unknown for the rest of its
    // life.
    if (entries_.size() < kPumpRunnerTableMax) {
      entries_.push_back({.liquidity = item.liquidity,
                          .seen_at = now,
                          .progress = item.progress,
                          .mint = std::string(item.mint)});
    }
    return std::nullopt;
  }
  const double minutes = static_cast<double>(now - entry->seen_at) / 60.0;
  // Two readings in the same second, or a clock that went back, give 0 instead of a division by
  // zero or a reversed sign. Otherwise, growth from 10 to 13 SOL in 90 seconds is 3 / 1.5 = 2 SOL
  // per minute.
  const double momentum = minutes > 0.001 ? (item.liquidity - entry->liquidity) / minutes : 0.0;
  // Taken before the entry is overwritten below. On a mint's second sighting the previous momentum
  // is still the initial 0.
  const Momentum reported{.now = momentum, .previous = entry->momentum};
  entry->liquidity = item.liquidity;
  entry->seen_at = now;
  entry->momentum = momentum;
  entry->progress = item.progress;
  return reported;
}

// The pointer leads into the vector, so an update that adds a mint can invalidate it.
PumpRunnerState* PumpRunnerTable::find(std::string_view mint) {
  for (PumpRunnerState& entry : entries_) {
    if (entry.mint == mint) return &entry;
  }
  return nullptr;
}

}  // namespace vmr
