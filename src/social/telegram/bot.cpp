#include "social/telegram/bot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/output.hpp"
#include "core/strings.hpp"
#include "social/telegram/views.hpp"

namespace vmr {
namespace {

constexpr size_t kTelegramReplyMax = 1024 * 1024;
constexpr uint32_t kPollMaxTimeMs = 35000;
constexpr uint32_t kPostMaxTimeMs = 10000;
constexpr uint64_t kPollUrlRetryMs = 5000;
constexpr size_t kMinAddressArgument = 32;
// Telegram shows at most this much of a button press's answer.
constexpr size_t kCallbackTextMax = 200;
constexpr std::string_view kCutNote = "\n\n(cut: longer than Telegram's 4096-character limit)";
// The characters that a backslash escapes in a Markdown reply; outside an escape each opens an
// entity.
constexpr std::string_view kMarkdownEscaped = "_*`[";
// What the Bot API says when it refuses a text's Markdown entities.
constexpr std::array<std::string_view, 2> kEntitiesRefused = {"can't parse entities",
                                                              "can't parse message text"};

// A URL that holds the token, wiped when done.
struct SecretUrl {
  std::string text;
  ~SecretUrl() { secure_wipe(text.data(), text.size()); }
};

Result<void> bot_url(SecretUrl& url, const TelegramBot& bot, std::string_view method, size_t max) {
  url.text = bot.api_base + "/bot" + bot.token + "/" + std::string(method);
  if (url.text.size() > max) return fail(Error::FormatError);
  return {};
}

// Holds the bot until the wait the Bot API last asked for has passed.
void wait_quiet(TelegramBot& bot) {
  const int64_t now = bot.seams.now_ms();
  if (bot.quiet_until_ms > now) bot.seams.sleep_ms(static_cast<uint64_t>(bot.quiet_until_ms - now));
}

// The wait a refusal asks for: "parameters"."retry_after" (whole seconds) of a reply whose "ok" is
// false, at most kTelegramRetryAfterMaxMs; none for any other reply.
std::optional<uint64_t> retry_after_ms(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto ok = reply.find("ok");
  if (ok == reply.end() || *ok != false) return std::nullopt;
  auto parameters = reply.find("parameters");
  if (parameters == reply.end() || !parameters->is_object()) return std::nullopt;
  auto after = parameters->find("retry_after");
  if (after == parameters->end() || !after->is_number_unsigned()) return std::nullopt;
  return std::min(after->get<uint64_t>(), kTelegramRetryAfterMaxMs / 1000) * 1000;
}

// Holds every later request for the wait a reply asks for.
void note_retry_after(TelegramBot& bot, const Json& reply) {
  if (const auto wait = retry_after_ms(reply)) {
    bot.quiet_until_ms =
        std::max(bot.quiet_until_ms, bot.seams.now_ms() + static_cast<int64_t>(*wait));
  }
}

// The request of a poll: the reply of any status, or CurlFailed, StdoutStreamTooLong, and
// FormatError when the URL does not fit.
Result<HttpReply> poll_updates(const TelegramBot& bot) {
  SecretUrl url;
  if (auto u = bot_url(url, bot, fmt::format("getUpdates?offset={}&timeout=30", bot.offset + 1),
                       kTelegramPollUrlMax);
      !u) {
    return fail(u.error());
  }
  CurlRequest request = curl_request_for(bot.rpc.settings_in_use());
  request.url = url.text;
  request.total_timeout_ms = kPollMaxTimeMs;
  request.max_reply = kTelegramReplyMax;
  auto reply = curl_request(request);
  secure_wipe(request.url.data(), request.url.size());
  if (!reply)
    return fail(reply.error() == Error::StdoutStreamTooLong ? reply.error() : Error::CurlFailed);
  return reply;
}

// The updates of a poll's reply (`parsed` is its body read as JSON). A reply that is not the API's
// object is a failed poll, as a failed request is, so that it backs off instead of polling again
// at once: HttpError for a status outside 2xx, EmptyResponse for an empty body, BadResponse for a
// body that is not JSON or lacks the result array, ApiError for one whose "ok" is not true.
Result<Json> poll_updates_of(const HttpReply& reply, Result<Json> parsed) {
  if (reply.status < 200 || reply.status > 299) return fail(Error::HttpError);
  if (reply.body.empty()) return fail(Error::EmptyResponse);
  if (!parsed || !parsed->is_object()) return fail(Error::BadResponse);
  auto ok = parsed->find("ok");
  if (ok == parsed->end() || *ok != true) return fail(Error::ApiError);
  auto result = parsed->find("result");
  if (result == parsed->end() || !result->is_array()) return fail(Error::BadResponse);
  return std::move(*result);
}

// A POST of `body` to the URL `url`: the reply of any status, or CurlFailed, and InvalidArgument
// for a URL curl cannot take.
Result<HttpReply> post_json(const Settings& settings, std::string_view url, std::string_view body) {
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {"Content-Type: application/json"};
  request.body = std::string(body);
  request.total_timeout_ms = kPostMaxTimeMs;
  request.max_reply = kTelegramReplyMax;
  auto reply = curl_request(request);
  secure_wipe(request.url.data(), request.url.size());
  if (!reply) {
    return fail(reply.error() == Error::InvalidArgument ? reply.error() : Error::CurlFailed);
  }
  return reply;
}

// POSTs `body` to the Bot API's `method` once the last wait it asked for has passed, and notes the
// wait its reply asks for. The reply of any status; FormatError when the URL does not fit, and
// post_json's errors.
Result<HttpReply> bot_post(TelegramBot& bot, std::string_view method, std::string_view body) {
  SecretUrl url;
  if (auto u = bot_url(url, bot, method, kTelegramReplyUrlMax); !u) return fail(u.error());
  wait_quiet(bot);
  auto reply = post_json(bot.rpc.settings_in_use(), url.text, body);
  if (reply) {
    if (auto parsed = json_parse(reply->body)) note_retry_after(bot, *parsed);
  }
  return reply;
}

// What a failed POST is reported as: its error, or HttpError for a status outside 2xx; none for
// a reply with a 2xx status.
std::optional<Error> post_failure(const Result<HttpReply>& reply) {
  if (!reply) return reply.error();
  if (reply->status < 200 || reply->status > 299) return Error::HttpError;
  return std::nullopt;
}

const std::string* string_field(const Json& holder, std::string_view name) {
  if (!holder.is_object()) return nullptr;
  auto it = holder.find(std::string(name));
  if (it == holder.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Whether a sendMessage reply refuses the text's Markdown entities.
bool refuses_entities(const Result<HttpReply>& reply) {
  if (!reply || reply->status != 400) return false;
  auto parsed = json_parse(reply->body);
  if (!parsed || !parsed->is_object()) return false;
  const std::string* description = string_field(*parsed, "description");
  return description != nullptr && std::ranges::any_of(kEntitiesRefused, [&](std::string_view r) {
           return contains_folded(*description, r);
         });
}

// The sendMessage body: "chat_id", "text", "parse_mode" (Markdown unless `plain`) and
// "reply_markup", in that order and without spaces.
std::string message_body(int64_t chat_id, std::string_view text, std::string_view markup,
                         bool plain) {
  std::string body = fmt::format(R"({{"chat_id":{},"text":")", chat_id);
  json_write_escaped(body, text);
  body += plain ? R"(","reply_markup":)" : R"(","parse_mode":"Markdown","reply_markup":)";
  body += markup;
  body += "}";
  return body;
}

// The number of UTF-16 code units of `text`: one per character, two for one past U+FFFF (four
// UTF-8 bytes).
size_t utf16_units(std::string_view text) {
  size_t units = 0;
  for (char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Where the Markdown token that starts at text[i] ends, as the Bot API reads Markdown: an escape
// (a backslash and one of kMarkdownEscaped), an entity from its opening mark to its closing one
// (`*`, `_`, a backquote, three backquotes, or `[` to `]` with a "(url)" right after it), else
// one character. An entity that is never closed runs to the end of the text.
size_t markdown_token_end(std::string_view text, size_t i) {
  const auto ends_at = [&](size_t close, size_t mark) {
    return close == std::string_view::npos ? text.size() : close + mark;
  };
  const char c = text[i];
  const bool marks = kMarkdownEscaped.find(c) != std::string_view::npos;
  if (c == '\\' && i + 1 < text.size() &&
      kMarkdownEscaped.find(text[i + 1]) != std::string_view::npos) {
    return i + 2;
  }
  if (!marks) {
    size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end;
  }
  if (text.substr(i, 3) == "```") return ends_at(text.find("```", i + 3), 3);
  if (c != '[') return ends_at(text.find(c, i + 1), 1);
  const size_t close = text.find(']', i + 1);
  if (close == std::string_view::npos) return text.size();
  if (close + 1 < text.size() && text[close + 1] == '(')
    return ends_at(text.find(')', close + 2), 1);
  return close + 1;
}

// A decimal page number; 0 when the text is not one.
uint32_t page_number(std::string_view text) {
  uint64_t n = 0;
  if (text.empty() || text.size() > 9) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<uint32_t>(n);
}

struct Reply {
  std::string text;
  std::string markup = telegram_build_empty_markup();
  bool failed = false;  // the text says that a read failed
};

Result<Reply> pools_reply(const TelegramBot& bot, uint32_t page) {
  auto p = telegram_format_pools_page(bot.rpc, page);
  if (!p) return fail(p.error());
  auto k = telegram_build_pools_keyboard(page, p->has_next);
  if (!k) return fail(k.error());
  return Reply{std::move(p->text), std::move(*k), p->failed};
}

Result<Reply> migrations_reply(const TelegramBot& bot, uint32_t page) {
  auto p = telegram_format_migrations_page(bot.rpc, bot.program_id, page);
  if (!p) return fail(p.error());
  auto k = telegram_build_migrations_keyboard(page, p->has_next);
  if (!k) return fail(k.error());
  return Reply{std::move(p->text), std::move(*k), p->failed};
}

Result<Reply> pool_reply(const TelegramBot& bot, std::string_view address) {
  auto t = telegram_format_pool_detail(bot.rpc, address);
  if (!t) return fail(t.error());
  auto k = telegram_build_pool_keyboard(address);
  if (!k) return fail(k.error());
  return Reply{std::move(t->text), std::move(*k), t->failed};
}

Result<Reply> text_reply(Result<TelegramText> text) {
  if (!text) return fail(text.error());
  return Reply{.text = std::move(text->text), .failed = text->failed};
}

// The argument after a command word, trimmed of spaces: the view when it is long enough for an
// address, else the usage line.
Result<Reply> address_command(std::string_view argument, std::string_view usage,
                              const std::function<Result<Reply>(std::string_view)>& view) {
  argument = trim(argument, " ");
  if (argument.size() < kMinAddressArgument) return Reply{std::string(usage)};
  return view(argument);
}

Result<Reply> message_reply(const TelegramBot& bot, std::string_view text) {
  if (text.starts_with("/start") || text.starts_with("/help")) {
    return Reply{std::string(kTelegramHelpText), std::string(kTelegramMainKeyboard)};
  }
  if (text.starts_with("/pools")) return pools_reply(bot, 0);
  if (text.starts_with("/pool ")) {
    return address_command(text.substr(6), "Usage: /pool <pool\\_address>",
                           [&](std::string_view a) { return pool_reply(bot, a); });
  }
  if (text.starts_with("/wallet ")) {
    return address_command(
        text.substr(8), "Usage: /wallet <wallet\\_address>",
        [&](std::string_view a) { return text_reply(telegram_format_wallet(bot.rpc, a)); });
  }
  if (text == "Pools") return pools_reply(bot, 0);
  if (text.starts_with("/migrate ")) {
    return address_command(
        text.substr(9), "Usage: /migrate <pool\\_address>", [&](std::string_view a) {
          return text_reply(telegram_format_migration_detail(bot.rpc, bot.program_id, a));
        });
  }
  if (text.starts_with("/migrate") || text == "Migrate") return migrations_reply(bot, 0);
  if (text == "Wallet") return Reply{"Send /wallet <address> to check balances."};
  return Reply{"Unknown command. Try /help"};
}

// The reply to a button press; none for a press that sends no message.
Result<std::optional<Reply>> callback_reply(const TelegramBot& bot, std::string_view data) {
  auto some = [](Result<Reply> r) -> Result<std::optional<Reply>> {
    if (!r) return fail(r.error());
    return std::optional<Reply>(std::move(*r));
  };
  if (data.starts_with("pools:")) return some(pools_reply(bot, page_number(data.substr(6))));
  if (data.starts_with("pool:")) return some(pool_reply(bot, data.substr(5)));
  if (data.starts_with("migrations:")) {
    return some(migrations_reply(bot, page_number(data.substr(11))));
  }
  if (data.starts_with("mig:")) {
    return some(
        text_reply(telegram_format_migration_detail(bot.rpc, bot.program_id, data.substr(4))));
  }
  return std::optional<Reply>{};
}

std::optional<int64_t> chat_id_of(const Json& holder) {
  if (!holder.is_object()) return std::nullopt;
  auto chat = holder.find("chat");
  if (chat == holder.end() || !chat->is_object()) return std::nullopt;
  auto id = chat->find("id");
  if (id == chat->end() || !id->is_number_integer()) return std::nullopt;
  return id->get<int64_t>();
}

void report_undelivered(int64_t chat_id, Error e) {
  eprint("Telegram sendMessage to {} FAILED ({}) — the reply was not delivered.\n", chat_id,
         error_name(e));
}

// What came of an update's message.
enum class MessageHandled {
  None,     // no message with a chat and a text: nothing to answer
  Replied,  // answered (a failed send is printed and counts as done)
  Failed,   // its reply could not be built: the rest of the update is skipped
};

MessageHandled handle_message(TelegramBot& bot, const Json& update) {
  auto message = update.find("message");
  if (message == update.end()) return MessageHandled::None;
  const auto chat = chat_id_of(*message);
  const std::string* text = string_field(*message, "text");
  if (!chat || !text) return MessageHandled::None;
  auto reply = message_reply(bot, *text);
  if (!reply) {
    report_undelivered(*chat, reply.error());
    return MessageHandled::Failed;
  }
  if (!telegram_send_message(bot, *chat, reply->text, reply->markup)) return MessageHandled::Failed;
  return MessageHandled::Replied;
}

// Answers a button press, with `notice` shown to the user when it is not empty. Telegram keeps
// the button spinning until the press is answered.
void answer_callback(TelegramBot& bot, const std::string& id, std::string_view notice) {
  std::string body = R"({"callback_query_id":")";
  json_write_escaped(body, id);
  if (!notice.empty()) {
    body += R"(","text":")";
    json_write_escaped(body, utf8_prefix(notice, kCallbackTextMax));
  }
  body += "\"}";
  if (const auto failed = post_failure(bot_post(bot, "answerCallbackQuery", body))) {
    eprint("Telegram answerCallbackQuery FAILED ({}) — the button will spin.\n",
           error_name(*failed));
  }
}

// Sends the reply a press asks for, if any (none without `reply_wanted`), then answers the press,
// whatever came of the reply: with the failure's text when the read behind the reply failed.
// Whether there was a press to act on: one with an id to answer or a reply to send.
bool handle_callback(TelegramBot& bot, const Json& update, bool reply_wanted) {
  auto query = update.find("callback_query");
  if (query == update.end() || !query->is_object()) return false;
  bool acted = false;
  std::string notice;
  auto message = query->find("message");
  const std::string* data = string_field(*query, "data");
  const auto chat = message == query->end() ? std::nullopt : chat_id_of(*message);
  if (chat && data && reply_wanted) {
    auto reply = callback_reply(bot, *data);
    if (!reply) {
      report_undelivered(*chat, reply.error());
      acted = true;
    } else if (*reply) {
      if ((*reply)->failed) notice = (*reply)->text;
      (void)telegram_send_message(bot, *chat, (*reply)->text, (*reply)->markup);
      acted = true;
    }
  }
  const std::string* id = string_field(*query, "id");
  if (id != nullptr) answer_callback(bot, *id, notice);
  return acted || id != nullptr;
}

// Says once that polls fail, then waits the back-off step, or until the wait the Bot API asked for
// has passed when that is later.
void handle_failed_poll(TelegramBot& bot, Error e) {
  if (!bot.blind) {
    bot.blind = true;
    eprint(
        "Telegram getUpdates failed ({}) — the bot is BLIND, not idle.\n"
        "  Check TELEGRAM_BOT_TOKEN; a revoked token answers 401 and curl exits 0.\n",
        error_name(e));
  }
  bot.backoff_ms = bot.backoff_ms == 0 ? kTelegramBackoffFirstMs
                                       : std::min(bot.backoff_ms * 2, kTelegramBackoffMaxMs);
  const int64_t quiet = bot.quiet_until_ms - bot.seams.now_ms();
  bot.seams.sleep_ms(std::max(bot.backoff_ms, quiet > 0 ? static_cast<uint64_t>(quiet) : 0));
}

}  // namespace

TelegramBot::~TelegramBot() { secure_wipe(token.data(), token.size()); }

Result<std::string> telegram_post_json(const Settings& settings, std::string_view url,
                                       std::string_view body) {
  auto reply = post_json(settings, url, body);
  if (const auto failed = post_failure(reply)) return fail(*failed);
  return std::move(reply->body);
}

std::string telegram_message_text(std::string_view text) {
  if (utf16_units(text) <= kTelegramTextMax) return std::string(text);
  const size_t room = kTelegramTextMax - kCutNote.size();
  size_t cut = 0;
  size_t units = 0;
  while (cut < text.size()) {
    const size_t end = markdown_token_end(text, cut);
    units += utf16_units(text.substr(cut, end - cut));
    if (units > room) break;
    cut = end;
  }
  return std::string(text.substr(0, cut)) + std::string(kCutNote);
}

Result<void> telegram_send_message(TelegramBot& bot, int64_t chat_id, std::string_view text,
                                   std::string_view markup) {
  const std::string sent = telegram_message_text(text);
  auto reply = bot_post(bot, "sendMessage", message_body(chat_id, sent, markup, false));
  if (!reply && reply.error() == Error::FormatError) {
    report_undelivered(chat_id, reply.error());
    return fail(reply.error());
  }
  // Markdown the Bot API cannot read would leave the user without an answer.
  if (refuses_entities(reply)) {
    reply = bot_post(bot, "sendMessage", message_body(chat_id, sent, markup, true));
  }
  if (const auto failed = post_failure(reply)) report_undelivered(chat_id, *failed);
  return {};
}

bool telegram_handle_update(TelegramBot& bot, const Json& update) {
  if (!update.is_object()) return false;
  auto id = update.find("update_id");
  if (id == update.end() || !id->is_number_integer()) return false;
  // The next poll confirms an update by asking for its id + 1; an id with no successor in 64
  // signed bits can never be confirmed, and taking it would leave the offset nowhere to go.
  const bool no_successor = id->is_number_unsigned() ? id->get<uint64_t>() >= uint64_t{INT64_MAX}
                                                     : id->get<int64_t>() == INT64_MAX;
  if (no_successor) {
    eprint("Telegram update {} skipped: no offset can follow its id.\n", id->dump());
    return false;
  }
  const int64_t update_id = id->get<int64_t>();
  // The API sends an update again until a poll confirms it, and a reply may repeat one: it was
  // answered when first taken.
  if (bot.last_update_id && update_id <= *bot.last_update_id) return false;
  bot.last_update_id = update_id;
  bot.offset = std::max(bot.offset, update_id);
  // A message whose reply failed skips the rest of the update, but a press is still answered.
  const MessageHandled message = handle_message(bot, update);
  const bool pressed = handle_callback(bot, update, message != MessageHandled::Failed);
  return message != MessageHandled::None || pressed;
}

void telegram_poll_once(TelegramBot& bot) {
  wait_quiet(bot);
  const int64_t started = bot.seams.now_ms();
  auto reply = poll_updates(bot);
  if (!reply && reply.error() == Error::FormatError) {
    eprint("Poll error: {}\n", error_name(reply.error()));
    bot.seams.sleep_ms(kPollUrlRetryMs);
    return;
  }
  if (!reply) return handle_failed_poll(bot, reply.error());
  auto parsed = json_parse(reply->body);
  if (parsed) note_retry_after(bot, *parsed);
  auto updates = poll_updates_of(*reply, std::move(parsed));
  if (!updates) return handle_failed_poll(bot, updates.error());
  bot.backoff_ms = 0;
  if (bot.blind) {
    bot.blind = false;
    stderr_write("Telegram getUpdates recovered.\n");
  }
  bool acted = false;
  for (const Json& update : *updates) acted = telegram_handle_update(bot, update) || acted;
  // A poll that brought nothing to act on (nothing, items that are not updates, updates with no
  // message or press, replays) is not followed at once by the next, whatever its ids: a Bot API
  // that answers such a poll at once, instead of holding it for its time-out, would be asked again
  // and again without pause.
  if (!acted) {
    const auto took = static_cast<uint64_t>(std::max<int64_t>(bot.seams.now_ms() - started, 0));
    if (took < kTelegramIdlePollMs) bot.seams.sleep_ms(kTelegramIdlePollMs - took);
  }
}

}  // namespace vmr
