// A launchpad coin's public chat, which the product's service keeps (it is not a board): `chat`
// lists the newest messages of one coin's chat with their message ids, and `chat-hide` takes one
// message off, authorised by the service's internal secret (TGBOT_INTERNAL_SECRET). Every id is
// checked before any request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// The service's answer to a chat read, at most.
inline constexpr size_t kCoinChatReplyMax = 4 * 1024 * 1024;

// 1 to 12 decimal digits ("5042"), or a lower-case slug of 2 to 24 characters that begins with a
// letter and holds only a-z, 0-9 and "-" ("solana").
bool is_chain_id(std::string_view text);
// "0x" (or "0X") and 64 hexadecimal digits, given back as "0x" and lower-case digits; or an
// optional "vp-" and 32 to 44 base58 characters, given back unchanged. None otherwise.
std::optional<std::string> normalize_coin_id(std::string_view text);
// 64 characters of 0-9 and a-f.
bool is_chat_message_id(std::string_view text);

// The hide request's path on the service, after the chat's own: POST
// <service>/chat/<chain>/<coin>/hide with {"id":"<message id>"} and the secret as a bearer token.
inline constexpr std::string_view kCoinChatHideSuffix = "/hide";

// `chat <chainId> <coinId>`. Errors: MissingArgument, InvalidArgument, CurlFailed, HttpError,
// BadResponse, curl's start errors.
CommandResult chan_chat(const Context& ctx, Args args);
// `chat-hide <chainId> <coinId> <id>`: as chan_chat, and MissingArgument without the secret.
CommandResult chan_chat_hide(const Context& ctx, Args args);

}  // namespace vmr
