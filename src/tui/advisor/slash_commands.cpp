/*
 * Runs the slash commands typed into the advisor chat. advisor_run_slash_command splits the text
 * into a command word and a trimmed argument, finds the word in kCommands and calls its handler.
 * Handlers either pass an intent on through the callbacks in context.roads or build their answer
 * here in a local buffer and post it to the chat. Where a handler reads shared state under
 * StateLock, it does so in a short block that ends before anything is posted. Bad arguments are
 * answered with a usage line, not passed on.
 */
#include "tui/advisor/slash_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/fixed_format.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "mcp/tools_general.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/tools.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

const std::string_view kAdvisorHelpText =
    "/help /status /balance /pools /analyze <addr>\n"
    "/quote <addr> /risk /scout /farms\n"
    "/ob /gov /lp /candles <addr> /il <addr>\n"
    "/vpools /launch /explain <topic> /portfolio\n"
    "/post [board] <msg> /browse [board|count]\n"
    "Or ask naturally: \"what pools should I enter?\"";

namespace {

// Checks length only, to turn away arguments too short to identify a pool; the characters are not
// looked at.
constexpr size_t kMinAddressChars = 8;
constexpr size_t kUnknownCommandText = 128;
// Limits the echo in the confirmation, not the post itself.
constexpr size_t kConfirmedMessageBytes = 60;
constexpr uint8_t kBrowseDefaultCount = 5;

using Handler = void (*)(AdvisorContext& context, std::string_view argument);

std::string_view trim_spaces(std::string_view text) { return trim(text, " "); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_base58(char c) {
  return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'H') || (c >= 'J' && c <= 'N') ||
         (c >= 'P' && c <= 'Z') || (c >= 'a' && c <= 'k') || (c >= 'm' && c <= 'z');
}

void plan(AdvisorContext& context, AdvisorIntent intent, std::string_view address = {}) {
  // The callback is optional: when it is not set, the command ends without any output.
  if (context.roads->run_plan) context.roads->run_plan(context, intent, address);
}

void action(AdvisorContext& context, AdvisorIntent intent, AdvisorAction step, bool compose) {
  if (context.roads->run_action) context.roads->run_action(context, intent, step, compose);
}

// Makes one handler per intent, so that commands without an argument need only a table row.
// Whatever the user typed after the command is dropped.
template <AdvisorIntent kIntent>
void plan_command(AdvisorContext& context, std::string_view) {
  plan(context, kIntent);
}

void help_command(AdvisorContext& context, std::string_view) {
  advisor_post_chat_message(context, ChatTag::Help, kAdvisorHelpText);
}

void status_command(AdvisorContext& context, std::string_view) {
  action(context, AdvisorIntent::Status, AdvisorAction::Status, false);
}

void balance_command(AdvisorContext& context, std::string_view) {
  action(context, AdvisorIntent::Balance, AdvisorAction::Balance, true);
}

void pools_command(AdvisorContext& context, std::string_view) {
  action(context, AdvisorIntent::ListPools, AdvisorAction::ListPools, false);
}

void analyze_command(AdvisorContext& context, std::string_view argument) {
  if (argument.empty()) {
    advisor_post_text(context, "Usage: /analyze <pool_address>");
    return;
  }
  plan(context, AdvisorIntent::AnalyzePool, argument);
}

void quote_command(AdvisorContext& context, std::string_view argument) {
  // Prefers a full address found anywhere in the argument, so "/quote 5 <addr>" works. Without one
  // the whole argument is used, which lets a shortened address of 8 characters or more through.
  const std::string_view address = find_base58_token(argument).value_or(argument);
  if (address.size() < kMinAddressChars) {
    advisor_post_text(context, "Usage: /quote <pool_addr>");
    return;
  }
  plan(context, AdvisorIntent::Quote, address);
}

void explain_command(AdvisorContext& context, std::string_view argument) {
  if (argument.empty()) {
    advisor_post_text(context,
                      "Usage: /explain <topic>  (try: il, tvl, amp, lp, farming, vpool, ml)");
    return;
  }
  advisor_post_tool_call(context, ChatTag::Explain, "explain");
  advisor_post_chat_message(context, ChatTag::Explain, mcp::advisor_explain_topic(argument));
}

void lp_command(AdvisorContext& context, std::string_view) {
  advisor_post_tool_call(context, ChatTag::LpPositions, "lp_positions");
  std::array<char, kAnswerText> text;
  uint16_t length = 0;
  {
    StateLock held(context.state);
    // The answer is written into the local buffer while the lock is held, so posting it afterwards
    // no longer depends on the state.
    length = describe_lp_positions(held, context.state, text);
  }
  advisor_post_chat_message(context, ChatTag::LpPositions, {text.data(), length});
}

// A command on one pool: its usage, the tool it names and the text it writes.
template <const std::string_view& kUsage, const std::string_view& kTool, ChatTag kTag,
          uint16_t (*kDescribe)(const PoolInfo&, AnswerBuffer)>
void pool_text_command(AdvisorContext& context, std::string_view argument) {
  // The order matters to the user: usage for a short argument, an error for an unknown pool, and
  // the tool call line only once the pool has been found.
  if (argument.size() < kMinAddressChars) {
    advisor_post_text(context, kUsage);
    return;
  }
  const auto pool = advisor_lookup_pool(context.state, argument);
  if (!pool) {
    advisor_post_error(context, "Pool not found. Use /pools to list.");
    return;
  }
  advisor_post_tool_call(context, kTag, kTool);
  std::array<char, kAnswerText> text;
  advisor_post_chat_message(context, kTag, {text.data(), kDescribe(*pool, text)});
}

// These are template arguments bound by reference, so they have to be named objects with static
// storage; string literals could not be used in their place.
constexpr std::string_view kCandlesUsage = "Usage: /candles <pool_address>";
constexpr std::string_view kCandlesTool = "pool_candles";
constexpr std::string_view kIlUsage = "Usage: /il <pool_address>";
constexpr std::string_view kIlTool = "il_estimate";

void post_command(AdvisorContext& context, std::string_view argument) {
  if (argument.empty()) {
    advisor_post_text(context, "Usage: /post [board] <message>  (boards: Trading, Risk, Memes)");
    return;
  }
  // Board 0 and the default name belong together and apply when the first word names no board. The
  // whole argument is then the message, first word included.
  uint8_t board = 0;
  std::string_view board_name = kDefaultBoardName;
  std::string_view message = argument;
  // A first word that names a board picks it, also when nothing follows: a post of the bare
  // board name is a post without its message.
  const size_t space = argument.find(' ');
  // Without a space the position is npos, and substr then yields the whole argument.
  const std::string_view word = argument.substr(0, space);
  std::optional<uint8_t> named;
  {
    // Held for the lookup only, and released before the state is handed to advisor_publish_post.
    StateLock held(context.state);
    named = tui_find_board(held, context.state.feed, word);
  }
  if (named) {
    // "/post Risk watch out" gives the board Risk and the message "watch out"; "/post Risk" alone
    // gives an empty message and ends in the usage line.
    message = space == std::string_view::npos ? std::string_view()
                                              : trim_spaces(argument.substr(space + 1));
    if (message.empty()) {
      advisor_post_text(context, "Usage: /post [board] <message>");
      return;
    }
    board = *named;
    board_name = word;
  }
  advisor_post_tool_call(context, ChatTag::VmrchanPost, "vmrchan_post");
  advisor_publish_post(context.state, board, kRoleUser, message);
  std::array<char, kAnswerText> text;
  // The message is already published in full at this point. Only the echo is cut, at 60 bytes, and
  // if the text does not fit the buffer a plain "Posted." stands in.
  const auto confirmation =
      format_post_confirmation(text, board_name, utf8_prefix(message, kConfirmedMessageBytes));
  advisor_post_chat_message(context, ChatTag::VmrchanPost,
                            confirmation ? *confirmation : std::string_view("Posted."));
}

void browse_command(AdvisorContext& context, std::string_view argument) {
  advisor_post_tool_call(context, ChatTag::VmrchanBrowse, "vmrchan_browse");
  uint8_t count = kBrowseDefaultCount;
  std::optional<std::string_view> board;
  // Accepts a count, a board, or a count followed by a board. An argument starting with anything
  // else is ignored and the defaults apply.
  if (!argument.empty() && is_ascii_digit(argument.front())) {
    size_t at = 0;
    unsigned value = 0;
    for (; at < argument.size() && is_ascii_digit(argument[at]); ++at) {
      // Capping at 256 keeps a long run of digits from overflowing and marks it as too large:
      // "300" goes 3, 30, 256 and falls back to the default of 5, while "255" is kept.
      value = std::min(value * 10 + static_cast<unsigned>(argument[at] - '0'), 256u);
    }
    count = value <= 255 ? static_cast<uint8_t>(value) : kBrowseDefaultCount;
    // Whatever follows the digits may name a board, with or without a space between: "3 Risk" and
    // "3Risk" both ask for 3 posts from Risk.
    const std::string_view rest = trim_spaces(argument.substr(at));
    if (!rest.empty() && is_letter(rest.front())) board = rest;
  } else if (!argument.empty() && is_letter(argument.front())) {
    board = argument;
  }
  std::array<char, kAnswerText> text;
  const uint16_t length = browse_feed(context.state, board, count, text);
  advisor_post_chat_message(context, ChatTag::VmrchanBrowse, {text.data(), length});
}

struct SlashCommand {
  std::string_view name;
  Handler run;
};

// Names are matched exactly and in lower case. Aliases are separate rows sharing a handler, such
// as bal and balance, so a change to one handler reaches all its names.
constexpr SlashCommand kCommands[] = {
    {"help", help_command},
    {"status", status_command},
    {"balance", balance_command},
    {"bal", balance_command},
    {"pools", pools_command},
    {"analyze", analyze_command},
    {"pool", analyze_command},
    {"quote", quote_command},
    {"risk", plan_command<AdvisorIntent::Risk>},
    {"scout", plan_command<AdvisorIntent::Scout>},
    {"farms", plan_command<AdvisorIntent::Farms>},
    {"ob", plan_command<AdvisorIntent::Orderbook>},
    {"orderbook", plan_command<AdvisorIntent::Orderbook>},
    {"gov", plan_command<AdvisorIntent::Governance>},
    {"governance", plan_command<AdvisorIntent::Governance>},
    {"vpools", plan_command<AdvisorIntent::Memecoins>},
    {"memes", plan_command<AdvisorIntent::Memecoins>},
    {"launch", plan_command<AdvisorIntent::Launch>},
    {"explain", explain_command},
    {"lp", lp_command},
    {"positions", lp_command},
    {"candles",
     pool_text_command<kCandlesUsage, kCandlesTool, ChatTag::PoolCandles, describe_pool_candles>},
    {"chart",
     pool_text_command<kCandlesUsage, kCandlesTool, ChatTag::PoolCandles, describe_pool_candles>},
    {"il", pool_text_command<kIlUsage, kIlTool, ChatTag::IlEstimate, describe_il_estimate>},
    {"portfolio", plan_command<AdvisorIntent::Portfolio>},
    {"post", post_command},
    {"browse", browse_command},
};

}  // namespace

// Returns the first matching word as a view into the caller's text, so that text must outlive the
// result. Only spaces separate words; an address with a comma attached is not recognised.
std::optional<std::string_view> find_base58_token(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) break;
    size_t end = text.find(' ', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(begin, end - begin);
    // A 32-byte key takes 32 to 44 characters in base58. This tests the form alone and does not
    // decode the token.
    if (token.size() >= 32 && token.size() <= 44 &&
        std::all_of(token.begin(), token.end(), is_base58)) {
      return token;
    }
    at = end;
  }
  return std::nullopt;
}

void advisor_run_slash_command(AdvisorContext& context, std::string_view text) {
  // Drops the first character without looking at it. The text must not be empty, since substr(1)
  // on an empty view throws.
  const std::string_view body = text.substr(1);
  const size_t space = body.find(' ');
  const std::string_view command = body.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : trim_spaces(body.substr(space + 1));
  for (const SlashCommand& entry : kCommands) {
    // A space straight after the slash makes the command empty; it matches no row and is reported
    // as unknown.
    if (entry.name == command) {
      entry.run(context, argument);
      return;
    }
  }
  std::array<char, kUnknownCommandText> error;
  const auto message =
      format_fixed(error, "Unknown command: /{}. Type /help.", shown_word(command));
  // The fixed sentence is used when the formatted one does not fit its 128 bytes, so an unknown
  // command still gets an answer.
  advisor_post_error(context, message ? *message : std::string_view("Unknown command."));
}

}  // namespace vmr::tui
