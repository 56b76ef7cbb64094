// The Telegram bot's loop: long-polls the Bot API for updates and answers chat commands and
// inline-keyboard presses with the read-only views of views.hpp. The bot token is a secret: it is
// part of every request URL, which reaches curl on its standard input only, and it is never
// printed. Failed polls back off (1 s, doubling up to 60 s) so that a bot that is offline or whose
// token was revoked does not spin, a poll that brings nothing to act on is followed by the next no
// sooner than a second after it began, and a wait the Bot API asks for (retry_after) holds every
// request. An update is answered once: one whose id is at or below the last taken is a replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/rpc.hpp"

namespace vmr {

inline constexpr size_t kTelegramPollUrlMax = 512;
inline constexpr size_t kTelegramReplyUrlMax = 256;
inline constexpr uint64_t kTelegramBackoffFirstMs = 1000;
inline constexpr uint64_t kTelegramBackoffMaxMs = 60000;
// Polls that bring no update the bot can act on begin at least this far apart.
inline constexpr uint64_t kTelegramIdlePollMs = 1000;
// The longest wait a Bot API reply's retry_after is taken for: a larger one waits this long.
inline constexpr uint64_t kTelegramRetryAfterMaxMs = 3'600'000;

struct TelegramBot {
  std::string api_base;  // the Bot API base URL; request paths are appended
  std::string token;     // secret
  RpcClient rpc;
  Pubkey program_id;   // the configured protocol program, for the migration views
  int64_t offset = 0;  // the greatest update_id handled; below INT64_MAX, so offset + 1 fits
  std::optional<int64_t> last_update_id;  // the last update taken; none before the first
  int64_t quiet_until_ms = 0;             // on the seams' clock: no request before it
  bool blind = false;                     // set while polls fail
  uint64_t backoff_ms = 0;                // the wait after the last failed poll; 0 after a success
  Seams seams;                            // the Context's clock and sleeper: the polls' waits
  TelegramBot() = default;
  TelegramBot(TelegramBot&&) = default;
  TelegramBot& operator=(TelegramBot&&) = default;
  ~TelegramBot();
};

// The start of `vmr telegram`: its words read ("-n"/"--network", "-h"/"--help"), the token
// checked, the banner printed. The network is the bot's own -n, else the Context's when the user
// chose a network or an RPC URL, else devnet. The bot, or none when the usage was asked for.
// MissingToken without a token; InvalidArgument for a -n word that is_flag_network refuses, and
// for a token that holds a character other than a letter, a digit, ':', '-' or '_' (not shown).
Result<std::optional<TelegramBot>> telegram_start(const Context& ctx, Args args);

// POSTs a JSON body to `url` (which may hold the token), connecting and trusting as `settings` say:
// the reply body, or CurlFailed, HttpError for a status outside 200..299, InvalidArgument for a
// URL curl cannot take.
Result<std::string> telegram_post_json(const Settings& settings, std::string_view url,
                                       std::string_view body);

// `text` as a message can carry it: whole when it is within kTelegramTextMax, else cut and
// followed by a note that says so, the two within the limit. The cut falls between the tokens of
// the Bot API's Markdown, never inside one: not inside a character, an escape, or an entity (bold,
// italic, code, pre, a link), so every entity kept is whole.
std::string telegram_message_text(std::string_view text);

// Sends `text` (cut by telegram_message_text) with `markup` (JSON) to a chat, as Markdown; when
// the Bot API refuses its entities, once more as plain text. A failed send is printed and counts
// as done; only a request that cannot be built (FormatError) is returned, and printed too.
Result<void> telegram_send_message(TelegramBot& bot, int64_t chat_id, std::string_view text,
                                   std::string_view markup);

// Handles one element of a getUpdates result: its message and its callback query. An element
// that is not an update with an integer "update_id" is skipped, and so is one whose id is at or
// below the last update taken (a replay); the offset rises to the id. Every callback query with
// an id is answered, with the failure's text when the read behind its reply failed; a reply that
// cannot be built is printed as not delivered. Whether the update held something the bot acted on
// (a message it answered, a press).
bool telegram_handle_update(TelegramBot& bot, const Json& update);

// One poll: getUpdates from offset + 1, then each update handled; a failure (a reply that is not
// JSON or whose "ok" is not true included) sets the blind flag and waits the back-off, or the
// reply's retry_after when that is longer. A poll whose updates held nothing to act on, whatever
// their ids, waits out the rest of kTelegramIdlePollMs from its start. Every request first waits
// until the last retry_after, of any reply, has passed.
void telegram_poll_once(TelegramBot& bot);

}  // namespace vmr
