/*
 * Lists and hides messages of one coin's chat with HTTP requests through curl. Both commands first
 * pass their arguments to checked_chat_ids, which refuses a bad id before a request goes out and
 * hands back the coin id as the URL spells it. The request then runs in coin_chat_request, which
 * turns curl failures and statuses outside 200..299 into errors. A read goes on to chat_events,
 * which takes the whole answer or none of it, and prints the rows; a hide needs only the good
 * status. Both print to standard error.
 */
#include "social/chan/coin_chat.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

constexpr uint32_t kCoinChatTimeoutMs = 20000;
constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// True for empty text, so a caller that needs at least one character checks the length itself.
bool all_of(std::string_view text, bool (*pred)(char)) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

// The checks of both commands, in order; the normalised coin id.
Result<std::string> checked_chat_ids(Args args, size_t needed) {
  // The count comes first because the checks below index args[0] and args[1]; chan_chat_hide
  // passes 3 so that args[2] exists too.
  if (args.size() < needed) {
    stderr_write(
        "Usage: vmr chan chat <chainId> <coinId>\n"
        "       vmr chan chat-hide <chainId> <coinId> <id>\n");
    return fail(Error::MissingArgument);
  }
  if (!is_chain_id(args[0])) {
    stderr_write("chat: chain id must be digits (5042) or a lowercase slug (solana)\n");
    return fail(Error::InvalidArgument);
  }
  auto coin = normalize_coin_id(args[1]);
  if (!coin) {
    stderr_write("chat: coin id must be 0x + 64 hex, or a base58 id\n");
    return fail(Error::InvalidArgument);
  }
  return *coin;
}

// The ids are joined unescaped, which works because checked ids hold only letters, digits and "-",
// none of which ends a path segment or starts a query.
std::string coin_chat_url(const Settings& settings, std::string_view chain, std::string_view coin) {
  return settings.service_address(std::string(kServiceCoinChatPath) + std::string(chain) + "/" +
                                  std::string(coin));
}

// Runs one request of `command` (chat or chat-hide). A status outside 200..299 prints
// "<command>: rpc answered <status>: <body>" and is HttpError; an endless answer is CurlFailed.
Result<HttpReply> coin_chat_request(std::string_view command, const CurlRequest& request) {
  auto reply = curl_request(request);
  if (!reply) {
    return fail(reply.error() == Error::StdoutStreamTooLong ? Error::CurlFailed : reply.error());
  }
  if (reply->status < 200 || reply->status > 299) {
    eprint("{}: rpc answered {}: {}\n", command, reply->status, sanitize_outside_line(reply->body));
    return fail(Error::HttpError);
  }
  return reply;
}

// The events of a chat answer; none unless every element is an event.
struct ChatEvent {
  std::string id;
  std::string pubkey;
  int64_t created_at = 0;
  std::string content;
};

std::optional<std::vector<ChatEvent>> chat_events(std::string_view body) {
  auto parsed = json_parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto events = parsed->find("events");
  if (events == parsed->end() || !events->is_array()) return std::nullopt;
  std::vector<ChatEvent> out;
  for (const Json& e : *events) {
    if (!e.is_object()) return std::nullopt;
    auto id = json_get_string(e, "id");
    auto pubkey = json_get_string(e, "pubkey");
    auto content = json_get_string(e, "content");
    auto created = e.find("created_at");
    if (!id || !pubkey || !content || created == e.end() || !created->is_number_integer()) {
      return std::nullopt;
    }
    // is_number_integer also accepts unsigned values past the range of int64_t, such as
    // 9223372036854775808, which the conversion below would turn into a negative time.
    if (created->is_number_unsigned() && created->get<uint64_t>() > INT64_MAX) return std::nullopt;
    out.push_back(
        {std::string(*id), std::string(*pubkey), created->get<int64_t>(), std::string(*content)});
  }
  return out;
}

}  // namespace

bool is_chain_id(std::string_view text) {
  if (!text.empty() && text.size() <= 12 && all_of(text, is_ascii_digit)) return true;
  // Digits that miss the rule above cannot pass here, as the first character must be a letter:
  // "1234567890123" (13 digits) and "2chain" both fail.
  if (text.size() < 2 || text.size() > 24 || !is_lower(text[0])) return false;
  return all_of(text, [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '-'; });
}

std::optional<std::string> normalize_coin_id(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    // 66 is the prefix and 64 digits. A text that begins with 0x is never tried as base58.
    if (text.size() != 66 || !all_of(text.substr(2), is_hex_digit)) return std::nullopt;
    std::string out = "0x";
    for (char c : text.substr(2)) out += (c >= 'A' && c <= 'F') ? static_cast<char>(c + 32) : c;
    return out;
  }
  std::string_view rest = text;
  if (rest.starts_with("vp-")) rest.remove_prefix(3);
  // The length is counted without "vp-", so the longest accepted text has 47 characters; the
  // prefix stays in the result.
  if (rest.size() < 32 || rest.size() > 44) return std::nullopt;
  if (rest.find_first_not_of(kBase58Alphabet) != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

bool is_chat_message_id(std::string_view text) {
  return text.size() == 64 &&
         all_of(text, [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

CommandResult chan_chat(const Context& ctx, Args args) {
  auto coin = checked_chat_ids(args, 2);
  if (!coin) return fail(coin.error());
  const CurlRequest request =
      curl_get_for(ctx.settings(), coin_chat_url(ctx.settings(), args[0], *coin),
                   kCoinChatTimeoutMs, kCoinChatReplyMax);
  auto reply = coin_chat_request("chat", request);
  if (!reply) return fail(reply.error());
  auto events = chat_events(reply->body);
  if (!events) {
    stderr_write("chat: the answer was not a list of events\n");
    return fail(Error::BadResponse);
  }
  if (events->empty()) {
    eprint("No messages on {} {}.\n", shown_word(args[0]), *coin);
    return {};
  }
  std::string out;
  for (const ChatEvent& e : *events) {
    // Fields from the service are sanitised so that a line break inside one cannot start a row
    // that looks like another message. A key shorter than 6 characters is shown whole.
    out += fmt::format("{}  {}  {}  {}\n", sanitize_outside_line(e.id),
                       sanitize_outside_line(e.pubkey.substr(0, 6)), e.created_at,
                       sanitize_outside_line(e.content));
  }
  stderr_write(out);
  return {};
}

CommandResult chan_chat_hide(const Context& ctx, Args args) {
  auto coin = checked_chat_ids(args, 3);
  if (!coin) return fail(coin.error());
  const std::string_view id = args[2];
  if (!is_chat_message_id(id)) {
    stderr_write(
        "chat-hide: the message id is 64 lowercase hex (the first column of `vmr chan chat`)\n");
    return fail(Error::InvalidArgument);
  }
  std::string secret = ctx.settings().value(Setting::CoinChatSecret);
  if (secret.empty()) {
    stderr_write("chat-hide: set $TGBOT_INTERNAL_SECRET (the rpc internal secret)\n");
    return fail(Error::MissingArgument);
  }
  CurlRequest request = curl_request_for(ctx.settings());
  request.method = "POST";
  request.url = coin_chat_url(ctx.settings(), args[0], *coin) + std::string(kCoinChatHideSuffix);
  request.headers = {"Content-Type: application/json", "Authorization: Bearer " + secret};
  // The id needs no JSON escaping, as is_chat_message_id let through only 0-9 and a-f.
  request.body = R"({"id":")" + std::string(id) + R"("})";
  request.total_timeout_ms = kCoinChatTimeoutMs;
  request.max_reply = kCoinChatReplyMax;
  // The Authorization header already holds its own copy, so this one can go before the request;
  // the header's copy must last until curl has run.
  secure_wipe(secret.data(), secret.size());
  auto reply = coin_chat_request("chat-hide", request);
  // headers[1] is the Authorization line, so the order of the list set above matters. The wipe
  // stands before the error return so that a failed request is covered too.
  secure_wipe(request.headers[1].data(), request.headers[1].size());
  if (!reply) return fail(reply.error());
  eprint("hidden {}\n", id);
  return {};
}

}  // namespace vmr
