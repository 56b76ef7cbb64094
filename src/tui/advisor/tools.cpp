/*
 * Describes the advisor's tools to the language model and runs the one it calls. The table of
 * tools is turned into JSON once; advisor_run_tool then matches the called name, picks the
 * arguments out of the raw JSON text and writes a plain-text answer into the caller's buffer,
 * returning its length and a chat tag. Tools that read shared state do so under the state lock,
 * while the three single-pool tools copy the pool out first and format the copy unlocked. The post
 * tool does not publish: it leaves one pending post for the user to confirm.
 */
#include "tui/advisor/tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/sanitize.hpp"
#include "mcp/tools_general.hpp"
#include "pool/candle_chart.hpp"
#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// These texts go into the JSON without escaping, so they must not contain a double quote, a
// backslash or a line break.
struct ToolParam {
  std::string_view name;
  std::string_view type;
  std::string_view description;
};

// One tool as the model sees it. There is room for two parameters, of which the first
// `param_count` are used, and for one required name, which should be the name of a listed
// parameter.
struct ToolRow {
  std::string_view name;
  std::string_view description;
  std::array<ToolParam, 2> params{};
  uint8_t param_count = 0;
  std::string_view required;  // empty: nothing required
};

constexpr std::string_view kAddressHelp = "Pool address (base58)";

// The names must match the comparisons in advisor_run_tool, since a tool listed here without a
// branch there answers "Unknown tool." The array size is fixed: a row too many does not compile,
// but a row too few leaves an empty entry that would still be written to the JSON.
constexpr std::array<ToolRow, 16> kTools{{
    {"list_pools",
     "List top pools ranked by TVL. Returns: pair name, TVL, fee bps, amp, pool type "
     "(stable/volatile), address. Use to discover pools or find a specific pair.",
     {{{"limit", "integer", "Max pools (default 5, max 10)"}}},
     1},
    {"analyze_pool",
     "Deep analysis of one pool. Returns: token balances, fee/amp settings, LP supply, admin "
     "fees, pause status, 24h candle trend summary, risk flags. Most data-rich tool — use when "
     "you have a specific pool address.",
     {{{"address", "string",
        "Pool address (base58). Get from list_pools, lp_positions, or user input."}}},
     1,
     "address"},
    {"check_balance",
     "User's wallet contents. Returns: SOL balance + all SPL token holdings with symbol, amount, "
     "decimals. Shows what the user can trade or deposit."},
    {"risk_scan",
     "Portfolio risk analysis. Returns: concentration warnings, TVL health issues, farm expiry "
     "alerts, overall risk flags. Use for safety/risk questions."},
    {"scout_scan",
     "Opportunity scanner. Returns: high APR farms, new virtual pool launches, volume anomalies, "
     "arbitrage signals. Use for alpha/opportunity questions."},
    {"farm_check",
     "Farming/staking status. Returns: active farms, reward rates, staked amounts, time "
     "remaining. Use for yield/APR questions."},
    {"list_vpools",
     "Active virtual pools (memecoin launches). Returns: token name/symbol, SOL raised, "
     "graduation progress %, bonding curve status. Use for memecoin/launch questions."},
    {"system_status",
     "System health. Returns: RPC connection status, pool count, vpool count, WebSocket state. "
     "Use for connectivity/health questions."},
    {"explain_topic",
     "Explain a DeFi/AMM concept. Topics: il (impermanent loss), tvl, amp (amplification), "
     "farming, vpool (virtual pools), ml (on-chain ML), governance, stableswap, lp. Use when user "
     "asks what something means.",
     {{{"topic", "string",
        "Topic keyword: il, tvl, amp, farming, vpool, ml, governance, stableswap, lp"}}},
     1,
     "topic"},
    {"lp_positions",
     "User's LP positions across ALL pools. Returns: pool pair, share %, withdrawal amounts in "
     "both tokens, pool address. Cross-references wallet tokens against pool LP mints. Use to see "
     "what pools the user is in."},
    {"pool_candles",
     "24h OHLCV price candles for a pool (hourly). Returns: last 6 candle rows (O/H/L/C/Vol), 24h "
     "price change %, 24h and 7d average prices. Use for price trends, volatility, momentum.",
     {{{"address", "string", kAddressHelp}}},
     1,
     "address"},
    {"il_estimate",
     "Impermanent loss estimate for a pool. Returns: current price ratio, IL %, pool type context "
     "(stable=low IL, volatile=watch IL). Uses balance ratio formula. Use when user asks about "
     "losses or divergence risk.",
     {{{"address", "string", kAddressHelp}}},
     1,
     "address"},
    {"vmrchan_post",
     "Post a message to an vmrchan board. Broadcasts to all users via relay. Use to share "
     "findings, analysis, or engage in community discussion.",
     {{{"board", "string", "Board name (e.g. Trading, Risk, Memes). Default: Trading"},
       {"message", "string", "Message text to post (max 200 chars)"}}},
     2,
     "message"},
    {"vmrchan_browse",
     "Browse recent messages from vmrchan boards. See what other users and agents are "
     "discussing. Use for social context and community sentiment.",
     {{{"board", "string", "Board name filter (empty = all boards)"},
       {"count", "integer", "Number of messages (default 5, max 10)"}}},
     2},
    {"orderbook_summary",
     "Active orderbook status. Returns: books with orders, top bids/asks, spread. Use for "
     "orderbook/limit order questions."},
    {"governance_status",
     "Governance proposals. Returns: active proposals, vote counts, quorum status. Use for "
     "governance/DAO questions."},
}};

// Writes one line per tool, in table order. A tool without parameters still gets an empty
// `properties` object.
std::string build_tools_json() {
  std::string json = "[\n";
  for (size_t i = 0; i < kTools.size(); ++i) {
    const ToolRow& row = kTools[i];
    std::string properties;
    for (uint8_t p = 0; p < row.param_count; ++p) {
      const ToolParam& param = row.params[p];
      if (p > 0) properties += ',';
      // Doubled braces are fmt's way to write one literal brace. The parameter "limit" becomes
      // "limit":{"type":"integer","description":"..."}.
      properties += fmt::format(R"("{}":{{"type":"{}","description":"{}"}})", param.name,
                                param.type, param.description);
    }
    std::string required;
    // Left out altogether when nothing is required, instead of written as an empty list.
    if (!row.required.empty()) required = fmt::format(R"(,"required":["{}"])", row.required);
    json += fmt::format(
        R"({{"type":"function","function":{{"name":"{}","description":"{}","parameters":{{"type":"object","properties":{{{}}}{}}}}}}})",
        row.name, row.description, properties, required);
    // JSON allows no comma after the last element, so the last row gets just the line break.
    json += i + 1 < kTools.size() ? ",\n" : "\n";
  }
  json += "]";
  return json;
}

// Texts stop adding pieces past these lengths.
constexpr size_t kLpLineBreakBefore = 510;
constexpr size_t kLpLinesMax = 4;
constexpr size_t kCandleRowsBefore = 452;  // rows are written while at most 451 bytes are used
constexpr size_t kCandleSummaryBefore = 472;
constexpr size_t kCandleRows = 6;
constexpr size_t kIlAverageBefore = 482;
constexpr size_t kIlClosingBefore = 452;
constexpr size_t kBrowseListLimit = 431;
constexpr uint8_t kBrowseDefault = 5;
constexpr uint8_t kBrowseMax = 10;
constexpr uint8_t kListPoolsDefault = 5;
// Must not fall below kLookupMinChars: the model can hand a shortened address from one answer back
// as the "address" of another tool, and the lookup accepts it as a prefix.
constexpr size_t kShortAddressChars = 12;
constexpr size_t kConfirmationText = 128;
// A shorter prefix could fit many pools, so the lookup refuses it.
constexpr size_t kLookupMinChars = 8;

// The cast loses nothing as long as the text buffers stay below 65536 bytes.
uint16_t length_of(const TextBuilder& text) { return static_cast<uint16_t>(text.size()); }

// When the text cannot be written the length is 0, so the caller sees an empty answer and not a
// failure.
uint16_t write_text(std::span<char> out, std::string_view text) {
  auto written = format_plain_text(out, text);
  return written ? static_cast<uint16_t>(written->size()) : 0;
}

// The value after `"name":` with `skip` characters skipped; npos when the key is absent.
size_t field_value_start(std::string_view arguments, std::string_view name, std::string_view skip) {
  // This is a text search, not a parser: the colon must follow the closing quote directly, and the
  // first match counts.
  const std::string key = fmt::format("\"{}\":", name);
  const size_t at = arguments.find(key);
  if (at == std::string_view::npos) return at;
  // With the name "limit" and the arguments {"limit": 7} the key starts at 1 and is 8 characters
  // long, so the search begins at 9, skips the space and returns 10. If nothing but skipped
  // characters follows, the result is the text's length, which callers must check before indexing.
  const size_t value = arguments.find_first_not_of(skip, at + key.size());
  return value == std::string_view::npos ? arguments.size() : value;
}

// The author shown for a post in the browser.
std::string_view post_author(const FeedItem& item) {
  // There is no default branch, so a compiler that warns about unhandled enum values will point
  // here when a new kind of author is added. Peers and other agents share "anon".
  switch (post_author_kind(item)) {
    case PostAuthor::User:
      return "you";
    case PostAuthor::System:
    case PostAuthor::SystemAgent:
      return "sys";
    case PostAuthor::RiskAgent:
      return "risk-bot";
    case PostAuthor::ScoutAgent:
      return "scout-bot";
    case PostAuthor::LocalAgent:
      return "user";
    case PostAuthor::Peer:
    case PostAuthor::OtherAgent:
      break;
  }
  return "anon";
}

// A tool that writes a state text under the lock.
template <class Describe>
uint16_t under_lock(AppState& state, std::span<char> out, Describe describe) {
  // The lock is held until the text is finished, so `describe` may read the state by reference. It
  // must not take the lock itself.
  StateLock held(state);
  return describe(held, state, out.first<kAnswerText>());
}

// The pool the model named in "address", or the failure text written into `out`.
std::optional<PoolInfo> tool_pool(AppState& state, std::string_view arguments, ToolResultBuffer out,
                                  uint16_t& length) {
  // A missing address and one that is not a JSON string end the same way. On nullopt `length`
  // already holds the size of the failure text; on success it is untouched.
  const auto address = json_field_string(arguments, "address");
  if (!address) {
    length = write_text(out, "No address provided.");
    return std::nullopt;
  }
  auto pool = advisor_lookup_pool(state, *address);
  if (!pool) length = write_text(out, "Pool not found.");
  return pool;
}

// The model's post becomes the one pending post; the user confirms it in the AI panel.
uint16_t tool_post(AppState& state, std::string_view arguments, ToolResultBuffer out) {
  // The message is required and checked before the lock is taken, so a call without one leaves an
  // earlier pending post alone. The views point into `arguments` and are copied into the state
  // below.
  const auto message = json_field_string(arguments, "message");
  if (!message) return write_text(out, "No message provided.");
  const std::string_view board_name =
      json_field_string(arguments, "board").value_or(kDefaultBoardName);
  {
    StateLock held(state);
    PendingPost& pending = state.pending_post;
    // A new question, not asked until the chat shows it.
    pending = PendingPost{};
    // An unknown board name falls back to board 0, while `board_name` keeps what the model wrote.
    pending.board = tui_find_board(held, state.feed, board_name).value_or(0);
    pending.board_name.assign(board_name);
    pending.text.assign(*message);
    pending.present = true;
  }
  return write_text(out, "Post awaiting your confirmation in the AI panel.");
}

uint16_t tool_browse(AppState& state, std::string_view arguments, ToolResultBuffer out) {
  const auto board = json_field_string(arguments, "board");
  // A count of 200 is lowered to 10. A missing count, or one json_field_int cannot return in a
  // byte, becomes 5.
  const uint8_t count =
      std::min(json_field_int(arguments, "count").value_or(kBrowseDefault), kBrowseMax);
  return browse_feed(state, board, count, out.first<kAnswerText>());
}

}  // namespace

std::string_view advisor_tools_json() {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program ends, so the returned view stays valid.
  static const std::string json = build_tools_json();
  return json;
}

std::optional<uint8_t> json_field_int(std::string_view arguments, std::string_view name) {
  // Just spaces are skipped, so a quoted number or a negative one yields no digits and therefore
  // nullopt.
  size_t at = field_value_start(arguments, name, " ");
  if (at == std::string_view::npos) return std::nullopt;
  unsigned value = 0;
  size_t digits = 0;
  for (; at < arguments.size() && arguments[at] >= '0' && arguments[at] <= '9'; ++at, ++digits) {
    value = value * 10 + static_cast<unsigned>(arguments[at] - '0');
    // Checking after each digit keeps the sum small: it is at most 255 before the next step, hence
    // at most 2559 after it, and cannot wrap however many digits follow. For "256" the value
    // passes 25 and stops at 256.
    if (value > 255) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<std::string_view> json_field_string(std::string_view arguments,
                                                  std::string_view name) {
  const size_t at = field_value_start(arguments, name, " \t");
  // The first test covers both an absent key, where `at` is npos, and a key with nothing behind
  // it.
  if (at >= arguments.size() || arguments[at] != '"') return std::nullopt;
  const size_t begin = at + 1;
  for (size_t end = begin; end < arguments.size(); ++end) {
    // A quote behind a backslash belongs to the value. In "say \"hi\"" the scan passes both inner
    // quotes and stops at the last one. Escapes are not decoded, so the returned view still holds
    // the backslashes. An empty string gives an empty view, which is not the same as nullopt.
    if (arguments[end] == '"' && (end == begin || arguments[end - 1] != '\\')) {
      return arguments.substr(begin, end - begin);
    }
  }
  // The closing quote is missing, as in arguments that were cut off; half a value is not returned.
  return std::nullopt;
}

// Finds a pool by its full base58 address or by a leading part of it. If a prefix fits several
// pools, the first in the order of pools_by_tvl wins.
std::optional<PoolInfo> advisor_lookup_pool(AppState& state, std::string_view address) {
  if (address.size() < kLookupMinChars) return std::nullopt;
  // The addresses are written out without the lock: only they are copied under it.
  std::vector<Pubkey> addresses;
  try {
    StateLock held(state);
    const PoolsByTvl pools = pools_by_tvl(held, state.pool_map);
    // Reserving up front means the loop does not reallocate while the lock is held.
    addresses.reserve(pools.size());
    for (const PoolInfo& pool : pools) addresses.push_back(pool.address);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like an unknown pool, so the tool still answers.
    return std::nullopt;
  }
  std::array<char, kPubkeyBase58Max> scratch;
  for (const Pubkey& key : addresses) {
    if (!pubkey_to_base58(key, scratch).starts_with(address)) continue;
    // The first lock was released before the encoding, so the pool may have changed or gone since.
    // It is fetched again by key and returned as a copy.
    StateLock held(state);
    return pool_map_get(held, state.pool_map, key);
  }
  return std::nullopt;
}

// Lists the pools whose LP mint matches a token in the wallet. The lines are collected in a buffer
// of their own because the header states their number, which is known after the loop. The unnamed
// lock parameter obliges the caller to hold the lock.
uint16_t describe_lp_positions(const StateLock&, const AppState& state, AnswerBuffer out) {
  std::array<char, kAnswerText> lines_buffer;
  TextBuilder lines(lines_buffer);
  size_t count = 0;
  std::array<char, kPubkeyBase58Max> scratch;
  for (const PoolInfo& pool : state.pool_map.entries) {
    const PoolViewFields& account = pool.pool;
    // Skips pools without LP tokens, which also keeps the divisions by the supply below from
    // dividing by zero.
    if (account.lp_supply == 0) continue;
    for (uint8_t t = 0; t < state.token_balance_count && count < kLpLinesMax; ++t) {
      const TokenBalance& balance = state.token_balances[t];
      if (balance.mint != account.lp_mint || balance.amount == 0) continue;
      const double supply = static_cast<double>(account.lp_supply);
      // Holding 250 of 1000 LP tokens is a share of 25.00%, and with a balance of 4000 raw units
      // the withdrawal is 250 * 4000 / 1000 = 1000 units before the decimals are applied.
      const double share = static_cast<double>(balance.amount) / supply * 100.0;
      // Widened to 128 bits before multiplying, since the product of two large 64-bit amounts does
      // not fit into 64.
      const double amount0 = static_cast<double>(u128(balance.amount) * account.balance0) / supply;
      const double amount1 = static_cast<double>(u128(balance.amount) * account.balance1) / supply;
      const auto pair = pool_symbol_pair(pool);
      // Taken before the line break, so a line that does not fit is removed together with its
      // break. A shorter position further on may still fit, hence `continue` and not an end to the
      // loop.
      const size_t before = lines.size();
      if (count > 0 && lines.size() < kLpLineBreakBefore && !lines.append("\n")) continue;
      const bool added =
          lines.append("{}/{} {:.2f}% | {:.4f} {} + {:.4f} {} addr:{}", pair.first, pair.second,
                       share, human_amount(amount0, pool.decimals0),
                       pool.symbol0_len ? pool.symbol0_view() : std::string_view("T0"),
                       human_amount(amount1, pool.decimals1),
                       pool.symbol1_len ? pool.symbol1_view() : std::string_view("T1"),
                       pubkey_prefix(pool.address, scratch, kShortAddressChars));
      if (!added) {
        lines.cut(before);
        continue;
      }
      ++count;
    }
  }
  if (count == 0) return write_text(out, "No LP positions found in wallet.");
  TextBuilder text(out);
  text.append("{} LP position(s):\n", count);
  const size_t header = text.size();
  // The header takes room the lines had: drop whole lines from the end until they fit.
  std::string_view body = lines.view();
  // If four lines are too long together, the fourth goes and three are tried, and so on. When even
  // a single line does not fit, the text is cut back to the header.
  while (!text.append("{}", body)) {
    const size_t last_break = body.rfind('\n');
    if (last_break == std::string_view::npos) {
      text.cut(header);
      break;
    }
    body = body.substr(0, last_break);
  }
  return length_of(text);
}

uint16_t describe_pool_candles(const PoolInfo& pool, AnswerBuffer out) {
  TextBuilder text(out);
  std::array<char, kPubkeyBase58Max> scratch;
  const auto pair = pool_symbol_pair(pool);
  text.append("{}/{} ({}) 24h candles:", pair.first, pair.second,
              pubkey_prefix(pool.address, scratch, kShortAddressChars));

  // Empty hours are dropped from the array, so a row's index no longer tells its hour and the age
  // has to be stored with it.
  struct Row {
    Candle candle;
    size_t age = 0;
  };
  std::array<Row, kHourlyCandleCount> rows;
  size_t present = 0;
  const PoolViewFields& account = pool.pool;
  for (size_t k = 0; k < kHourlyCandleCount; ++k) {
    // Walks the ring from the oldest hour to the current one, so the last step has age 0 and is
    // shown as "now".
    const Candle& c =
        account.hourly_candles[candle_ring_slot(account.hourly_index, k, kHourlyCandleCount)];
    if (candle_is_empty(c)) continue;
    rows[present++] = {c, kHourlyCandleCount - 1 - k};
  }
  if (present == 0) {
    text.append("\nNo candle data.");
    return length_of(text);
  }
  // With 10 candles present the rows 4 to 9 are written, with 3 the rows 0 to 2. The `min` keeps
  // the unsigned subtraction from wrapping when fewer than six exist.
  for (size_t i = present - std::min(present, kCandleRows); i < present; ++i) {
    if (text.size() >= kCandleRowsBefore) break;
    const Candle& c = rows[i].candle;
    const std::string age = rows[i].age == 0 ? "now" : fmt::format("{}h", rows[i].age);
    if (!text.append("\n {}: O:{} H:{} L:{} C:{} V:{}", age, c.open, candle_high(c), candle_low(c),
                     candle_close(c), c.volume)) {
      break;
    }
  }
  // The change spans every candle found, not just the six rows shown.
  const uint32_t first_close = candle_close(rows[0].candle);
  const uint32_t last_close = candle_close(rows[present - 1].candle);
  // A zero first close would be a division by zero.
  if (first_close != 0 && last_close != 0 && text.size() < kCandleSummaryBefore) {
    // Converted to double before subtracting, because the closes are unsigned and a falling price
    // would wrap. From 200 to 150 this gives -25.00%.
    const double change = (static_cast<double>(last_close) - static_cast<double>(first_close)) /
                          static_cast<double>(first_close) * 100.0;
    text.append("\n24h: {:.2f}% | Avg24h:{:.6f} Avg7d:{:.6f}", change,
                compute_candle_average(account.hourly_candles, account.hourly_index),
                compute_candle_average(account.daily_candles, account.daily_index));
  }
  return length_of(text);
}

uint16_t describe_il_estimate(const PoolInfo& pool, AnswerBuffer out) {
  TextBuilder text(out);
  const auto pair = pool_symbol_pair(pool);
  const PoolViewFields& account = pool.pool;
  // Without both balances there is no ratio to compute.
  if (account.balance0 == 0 || account.balance1 == 0) {
    text.append("{}/{}: Cannot estimate IL — empty pool.", pair.first, pair.second);
    return length_of(text);
  }
  const bool stable = account.amp >= 2;
  // Scaled by each token's decimals first; raw units of two tokens with different decimals could
  // not be compared.
  const double amount0 = human_amount(static_cast<double>(account.balance0), pool.decimals0);
  const double amount1 = human_amount(static_cast<double>(account.balance1), pool.decimals1);
  const double ratio = amount1 > 0 ? amount0 / amount1 : 1.0;
  // Measures the distance from a 1:1 ratio. Balances of 400 and 100 give a ratio of 4, so 2 * 2 /
  // 5 - 1 = -0.2, shown as -20%. Swapping the two balances gives the same result, and equal
  // balances give 0.
  const double il = (2.0 * std::sqrt(ratio) / (1.0 + ratio) - 1.0) * 100.0;
  text.append("{}/{} IL estimate ({}):\nRatio:{:.4f} | IL: {:.4f}%", pair.first, pair.second,
              stable ? "Stable" : "Volatile", ratio, il);
  const double average = compute_candle_average(account.hourly_candles, account.hourly_index);
  if (average > 0 && text.size() < kIlAverageBefore) {
    text.append(" | AvgPrice24h: {:.6f}", average);
  }
  if (text.size() < kIlClosingBefore) {
    if (stable) {
      text.append("\nStable pool (high amp) — IL is near-zero for pegged assets.");
    } else if (il < -0.5) {
      // The bound lies between a ratio of 1.2, about -0.41%, and one of 1.25, about -0.62%.
      text.append("\nSignificant divergence — monitor for rebalance.");
    } else {
      text.append("\nLow divergence from 1:1 ratio.");
    }
  }
  return length_of(text);
}

Result<std::string_view> format_post_confirmation(std::span<char> out, std::string_view board,
                                                  std::string_view message) {
  // Offers the formatter at most 128 bytes even when the caller's buffer is larger; the `min`
  // keeps a smaller buffer from being overrun.
  return format_fixed(out.first(std::min(out.size(), kConfirmationText)), "Posted to /{}: \"{}\"",
                      board, message);
}

uint16_t browse_feed(AppState& state, std::optional<std::string_view> board, uint8_t count,
                     AnswerBuffer out) {
  // Takes the lock itself, unlike the describe functions that under_lock calls, so the caller must
  // not hold it.
  StateLock held(state);
  const FeedState& feed = state.feed;
  // No board given and a board that is not found both leave the index empty, and the list then
  // covers all boards.
  const std::optional<uint8_t> index =
      board ? tui_find_board(held, feed, *board) : std::optional<uint8_t>();
  TextBuilder text(out);
  if (index) {
    text.append("Recent messages on /{}:\n", feed.boards[*index].name.view());
  } else {
    text.append("Recent messages:\n");
  }
  const size_t limit = std::min<size_t>(count, feed.feed.count);
  size_t written = 0;
  // Counts back from the newest post. Posts on other boards are skipped without counting towards
  // the limit, so the walk may go through the whole feed to find enough.
  for (size_t back = 0; back < feed.feed.count && written < limit; ++back) {
    // Stops while there is still room, so the list ends after a whole post.
    if (text.size() > kBrowseListLimit) break;
    const FeedItem& item = feed.feed.oldest(feed.feed.count - 1 - back);
    if (index && item.board != *index) continue;
    // A post is one row here: a line of it must not read as another post.
    if (!text.append("  [{}] {}\n", post_author(item), sanitize_outside_line(item.view()))) break;
    ++written;
  }
  if (written == 0) text.append("  (no messages yet)");
  return length_of(text);
}

void advisor_publish_post(AppState& state, uint8_t board, uint8_t role, std::string_view text) {
  FeedItem item;
  // The time comes from the state's replaceable clock, which lets tests fix it.
  item.time = state.seams.now_unix_seconds();
  item.role = role;
  item.source = kSourceLocal;
  item.board = board;
  item.thread = 0;
  item.set_text(text);
  // One lock covers both pushes, so no other thread sees the post in the feed before it is in the
  // outbox. Nothing here asks for consent or looks at the auto-post setting; that is up to the
  // caller.
  StateLock held(state);
  tui_feed_push(held, state.feed, item);
  tui_relay_outbox_push(held, state.feed, item);
}

// Each branch returns a tag along with the length, on failure too, so the chat can mark the answer
// with the tool it came from.
ToolOutcome advisor_run_tool(AdvisorContext& context, std::string_view name,
                             std::string_view arguments, ToolResultBuffer out) {
  AppState& state = context.state;
  const auto tagged = [](ChatTag tag, uint16_t length) {
    return ToolOutcome{length, static_cast<uint8_t>(tag)};
  };
  if (name == "list_pools") {
    const uint8_t limit = json_field_int(arguments, "limit").value_or(kListPoolsDefault);
    // Locks directly instead of through under_lock, because describe_top_pools takes the limit as
    // an extra argument.
    StateLock held(state);
    return tagged(ChatTag::ListPools,
                  describe_top_pools(held, state, limit, out.first<kAnswerText>()));
  }
  if (name == "check_balance") {
    return tagged(ChatTag::CheckBalance, under_lock(state, out, describe_balance));
  }
  if (name == "analyze_pool" || name == "pool_candles" || name == "il_estimate") {
    uint16_t length = 0;
    const auto pool = tool_pool(state, arguments, out, length);
    const ChatTag tag = name == "analyze_pool"   ? ChatTag::AnalyzePool
                        : name == "pool_candles" ? ChatTag::PoolCandles
                                                 : ChatTag::IlEstimate;
    if (!pool) return tagged(tag, length);
    // The three functions share one signature, which is what lets the conditional pick between
    // them. They work on the copied pool and need no lock.
    const auto describe = tag == ChatTag::AnalyzePool   ? describe_pool
                          : tag == ChatTag::PoolCandles ? describe_pool_candles
                                                        : describe_il_estimate;
    return tagged(tag, describe(*pool, out.first<kAnswerText>()));
  }
  if (name == "risk_scan")
    return tagged(ChatTag::RiskScan, under_lock(state, out, describe_risk_issues));
  if (name == "scout_scan") {
    return tagged(ChatTag::ScoutScan, under_lock(state, out, describe_opportunities));
  }
  if (name == "farm_check")
    return tagged(ChatTag::FarmCheck, under_lock(state, out, describe_farms));
  if (name == "list_vpools") {
    return tagged(ChatTag::ListVpools, under_lock(state, out, describe_virtual_pools));
  }
  if (name == "system_status") {
    return tagged(ChatTag::SystemStatus, under_lock(state, out, describe_status));
  }
  if (name == "explain_topic") {
    // A missing topic is looked up as "help".
    const std::string_view topic = json_field_string(arguments, "topic").value_or("help");
    return tagged(ChatTag::Explain,
                  write_text(out.first<kAnswerText>(), mcp::advisor_explain_topic(topic)));
  }
  if (name == "lp_positions") {
    return tagged(ChatTag::LpPositions, under_lock(state, out, describe_lp_positions));
  }
  if (name == "orderbook_summary") {
    return tagged(ChatTag::OrderbookSummary, under_lock(state, out, describe_orderbooks));
  }
  if (name == "governance_status") {
    return tagged(ChatTag::GovernanceStatus, under_lock(state, out, describe_proposals));
  }
  if (name == "vmrchan_post") return tagged(ChatTag::VmrchanPost, tool_post(state, arguments, out));
  if (name == "vmrchan_browse") {
    return tagged(ChatTag::VmrchanBrowse, tool_browse(state, arguments, out));
  }
  // The model may call a name that does not exist; it gets a text to react to, without a tool's
  // tag.
  return tagged(ChatTag::None, write_text(out, "Unknown tool."));
}

}  // namespace vmr::tui
