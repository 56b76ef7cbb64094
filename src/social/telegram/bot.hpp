// The Telegram bot's loop: long-polls the Bot API for updates and answers chat commands and
// inline-keyboard presses with the read-only views of views.hpp. The bot token is a secret: it is
// part of every request URL, which reaches curl on its standard input only, and it is never
// printed. Failed polls back off (1 s, doubling up to 60 s) so that a bot that is offline or whose
// token was revoked does not spin.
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

struct TelegramBot {
  std::string api_base;  // the Bot API base URL; request paths are appended
  std::string token;     // secret
  RpcClient rpc;
  Pubkey program_id;        // the configured protocol program, for the migration views
  int64_t offset = 0;       // the greatest update_id handled; below INT64_MAX, so offset + 1 fits
  bool blind = false;       // set while polls fail
  uint64_t backoff_ms = 0;  // the wait after the last failed poll; 0 after a success
  Seams seams;              // the Context's clock and sleeper: the polls' waits
  TelegramBot() = default;
  TelegramBot(TelegramBot&&) = default;
  TelegramBot& operator=(TelegramBot&&) = default;
  ~TelegramBot();
};

// The start of `vmr telegram`: its words read ("-n"/"--network", "-h"/"--help"), the token
// checked, the banner printed. The network is the bot's own -n, else the Context's when the user
// chose a network or an RPC URL, else devnet. The bot, or none when the usage was asked for.
// MissingToken without a token.
Result<std::optional<TelegramBot>> telegram_start(const Context& ctx, Args args);

// POSTs a JSON body to `url` (which may hold the token), connecting and trusting as `settings` say:
// the reply body, or CurlFailed, HttpError for a status outside 200..299, InvalidArgument for a
// URL curl cannot take.
Result<std::string> telegram_post_json(const Settings& settings, std::string_view url,
                                       std::string_view body);

// Sends `text` with `markup` (JSON) to a chat. A failed send is printed and counts as done; only
// a request that cannot be built (FormatError) is returned.
Result<void> telegram_send_message(const TelegramBot& bot, int64_t chat_id, std::string_view text,
                                   std::string_view markup);

// Handles one element of a getUpdates result: its message and its callback query.
void telegram_handle_update(TelegramBot& bot, const Json& update);

// One poll: getUpdates from offset + 1, then each update handled; a failure (a reply that is not
// JSON or whose "ok" is not true included) sets the blind flag and waits the back-off.
void telegram_poll_once(TelegramBot& bot);

}  // namespace vmr
