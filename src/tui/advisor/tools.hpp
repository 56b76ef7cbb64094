// The sixteen tools the advisor offers the model, answered from the data the application already
// holds: the tool table sent with every chat request, the dispatcher that runs a call by name,
// readers for the raw argument text the model streamed, and the tool texts that are not answer
// texts: LP positions, pool candles, the impermanent-loss estimate, the pool lookup, the post
// confirmation and the board browser. No tool reaches the network.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {

struct AdvisorContext;
struct AppState;
class StateLock;

inline constexpr size_t kToolResultText = 3568;

// The board a post goes to when none is named.
inline constexpr std::string_view kDefaultBoardName = "Trading";
using ToolResultBuffer = std::span<char, kToolResultText>;

// The value of "tools" in every chat request: a JSON array, one tool object per line.
std::string_view advisor_tools_json();

struct ToolOutcome {
  uint16_t length = 0;  // bytes written into the result
  uint8_t tag = 0;      // the tool's ChatTag; 0 for an unknown name
};

// Runs the tool named exactly `name` with the model's raw `arguments` into `out`. Failures are
// answers ("Pool not found.", "Unknown tool.", ...). Takes the state lock itself as each tool
// needs it; the caller must not hold it. A post the model asks for is not sent: it becomes the
// state's pending post, which waits for the user's confirmation.
ToolOutcome advisor_run_tool(AdvisorContext& context, std::string_view name,
                             std::string_view arguments, ToolResultBuffer out);

// The number after the first `"name":` (spaces skipped); none without digits or above 255.
std::optional<uint8_t> json_field_int(std::string_view arguments, std::string_view name);
// The raw text between the quotes after the first `"name":` (spaces and tabs skipped), escapes
// left as written; none when no quoted value follows or it is not closed.
std::optional<std::string_view> json_field_string(std::string_view arguments,
                                                  std::string_view name);

// A copy of the largest pool whose base58 address begins with `address`, which must be longer
// than 7 bytes. Holds the lock only while copying the pool list.
std::optional<PoolInfo> advisor_lookup_pool(AppState& state, std::string_view address);

// "n LP position(s):" and a line per pool whose LP token the wallet holds, at most 4.
uint16_t describe_lp_positions(const StateLock& held, const AppState& state, AnswerBuffer out);
// The last 6 hourly candles of the pool, its 24-hour change and average prices.
uint16_t describe_pool_candles(const PoolInfo& pool, AnswerBuffer out);
// The balance ratio and the impermanent loss it implies against 1:1.
uint16_t describe_il_estimate(const PoolInfo& pool, AnswerBuffer out);

// `Posted to /board: "message"` in at most 128 bytes; NoSpaceLeft when it does not fit.
Result<std::string_view> format_post_confirmation(std::span<char> out, std::string_view board,
                                                  std::string_view message);

// The newest `count` posts of the board named exactly `board` (none, or a name no board has:
// every board), newest first. Takes the lock itself.
uint16_t browse_feed(AppState& state, std::optional<std::string_view> board, uint8_t count,
                     AnswerBuffer out);

// Publishes a post now: pushes it into the feed ring and queues it for the relay under the lock
// (which this takes). `role` is the feed role of the author.
void advisor_publish_post(AppState& state, uint8_t board, uint8_t role, std::string_view text);

}  // namespace vmr::tui
