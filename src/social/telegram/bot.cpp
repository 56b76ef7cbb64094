#include "social/telegram/bot.hpp"

#include <fmt/format.h>

#include <algorithm>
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
// The characters that a backslash escapes in a Markdown reply.
constexpr std::string_view kMarkdownEscaped = "_*`[";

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

// The request of a poll; its body, or CurlFailed, EmptyResponse, HttpError.
Result<std::string> poll_updates(const TelegramBot& bot) {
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
  if (reply->status < 200 || reply->status > 299) return fail(Error::HttpError);
  if (reply->body.empty()) return fail(Error::EmptyResponse);
  return std::move(reply->body);
}

// The updates of a poll's reply. A reply that is not the API's object is a failed poll, as a
// failed request is, so that it backs off instead of polling again at once: BadResponse for a
// body that is not JSON or lacks the result array, ApiError for one whose "ok" is not true.
Result<Json> poll_updates_of(std::string_view body) {
  auto parsed = json_parse(body);
  if (!parsed || !parsed->is_object()) return fail(Error::BadResponse);
  auto ok = parsed->find("ok");
  if (ok == parsed->end() || *ok != true) return fail(Error::ApiError);
  auto result = parsed->find("result");
  if (result == parsed->end() || !result->is_array()) return fail(Error::BadResponse);
  return std::move(*result);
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

const std::string* string_field(const Json& holder, std::string_view name) {
  if (!holder.is_object()) return nullptr;
  auto it = holder.find(std::string(name));
  if (it == holder.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

void report_undelivered(int64_t chat_id, Error e) {
  eprint("Telegram sendMessage to {} FAILED ({}) — the reply was not delivered.\n", chat_id,
         error_name(e));
}

// Handles a message; an error skips the rest of the update.
Result<void> handle_message(const TelegramBot& bot, const Json& update) {
  auto message = update.find("message");
  if (message == update.end()) return {};
  const auto chat = chat_id_of(*message);
  const std::string* text = string_field(*message, "text");
  if (!chat || !text) return {};
  auto reply = message_reply(bot, *text);
  if (!reply) {
    report_undelivered(*chat, reply.error());
    return fail(reply.error());
  }
  return telegram_send_message(bot, *chat, reply->text, reply->markup);
}

// Answers a button press, with `notice` shown to the user when it is not empty. Telegram keeps
// the button spinning until the press is answered.
void answer_callback(const TelegramBot& bot, const std::string& id, std::string_view notice) {
  SecretUrl url;
  if (auto u = bot_url(url, bot, "answerCallbackQuery", kTelegramReplyUrlMax); !u) {
    eprint("Telegram answerCallbackQuery FAILED ({}) — the button will spin.\n",
           error_name(u.error()));
    return;
  }
  std::string body = R"({"callback_query_id":")";
  json_write_escaped(body, id);
  if (!notice.empty()) {
    body += R"(","text":")";
    json_write_escaped(body, utf8_prefix(notice, kCallbackTextMax));
  }
  body += "\"}";
  if (auto answered = telegram_post_json(bot.rpc.settings_in_use(), url.text, body); !answered) {
    eprint("Telegram answerCallbackQuery FAILED ({}) — the button will spin.\n",
           error_name(answered.error()));
  }
}

// Sends the reply a press asks for, if any (none without `reply_wanted`), then answers the press,
// whatever came of the reply: with the failure's text when the read behind the reply failed.
void handle_callback(const TelegramBot& bot, const Json& update, bool reply_wanted) {
  auto query = update.find("callback_query");
  if (query == update.end() || !query->is_object()) return;
  std::string notice;
  auto message = query->find("message");
  const std::string* data = string_field(*query, "data");
  const auto chat = message == query->end() ? std::nullopt : chat_id_of(*message);
  if (chat && data && reply_wanted) {
    auto reply = callback_reply(bot, *data);
    if (!reply) {
      report_undelivered(*chat, reply.error());
    } else if (*reply) {
      if ((*reply)->failed) notice = (*reply)->text;
      (void)telegram_send_message(bot, *chat, (*reply)->text, (*reply)->markup);
    }
  }
  if (const std::string* id = string_field(*query, "id")) answer_callback(bot, *id, notice);
}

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
  bot.seams.sleep_ms(bot.backoff_ms);
}

}  // namespace

TelegramBot::~TelegramBot() { secure_wipe(token.data(), token.size()); }

Result<std::string> telegram_post_json(const Settings& settings, std::string_view url,
                                       std::string_view body) {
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
  if (reply->status < 200 || reply->status > 299) return fail(Error::HttpError);
  return std::move(reply->body);
}

std::string telegram_message_text(std::string_view text) {
  const size_t room = kTelegramTextMax - kCutNote.size();
  size_t units = 0;
  size_t cut = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    // A character of four UTF-8 bytes lies past U+FFFF: two UTF-16 code units.
    const size_t width = c >= 0xF0 ? 2 : 1;
    if (cut == text.size() && units + width > room) cut = i;
    units += width;
  }
  if (units <= kTelegramTextMax) return std::string(text);
  std::string_view kept = text.substr(0, cut);
  // An escape whose character was cut off would be shown as a lone backslash.
  if (kept.ends_with('\\') && kMarkdownEscaped.find(text[cut]) != std::string_view::npos) {
    kept.remove_suffix(1);
  }
  return std::string(kept) + std::string(kCutNote);
}

Result<void> telegram_send_message(const TelegramBot& bot, int64_t chat_id, std::string_view text,
                                   std::string_view markup) {
  SecretUrl url;
  if (auto u = bot_url(url, bot, "sendMessage", kTelegramReplyUrlMax); !u) {
    report_undelivered(chat_id, u.error());
    return u;
  }
  std::string body = fmt::format(R"({{"chat_id":{},"text":")", chat_id);
  json_write_escaped(body, telegram_message_text(text));
  body += R"(","parse_mode":"Markdown","reply_markup":)";
  body += markup;
  body += "}";
  if (auto sent = telegram_post_json(bot.rpc.settings_in_use(), url.text, body); !sent) {
    report_undelivered(chat_id, sent.error());
  }
  return {};
}

void telegram_handle_update(TelegramBot& bot, const Json& update) {
  if (!update.is_object()) return;
  auto id = update.find("update_id");
  if (id == update.end() || !id->is_number_integer()) return;
  // The next poll confirms an update by asking for its id + 1; an id with no successor in 64
  // signed bits can never be confirmed, and taking it would leave the offset nowhere to go.
  const bool no_successor = id->is_number_unsigned() ? id->get<uint64_t>() >= uint64_t{INT64_MAX}
                                                     : id->get<int64_t>() == INT64_MAX;
  if (no_successor) {
    eprint("Telegram update {} skipped: no offset can follow its id.\n", id->dump());
    return;
  }
  bot.offset = std::max(bot.offset, id->get<int64_t>());
  // A message whose reply failed skips the rest of the update, but a press is still answered.
  const bool message_done = handle_message(bot, update).has_value();
  handle_callback(bot, update, message_done);
}

void telegram_poll_once(TelegramBot& bot) {
  const int64_t started = bot.seams.now_ms();
  auto body = poll_updates(bot);
  if (!body && body.error() == Error::FormatError) {
    eprint("Poll error: {}\n", error_name(body.error()));
    bot.seams.sleep_ms(kPollUrlRetryMs);
    return;
  }
  if (!body) return handle_failed_poll(bot, body.error());
  auto updates = poll_updates_of(*body);
  if (!updates) return handle_failed_poll(bot, updates.error());
  bot.backoff_ms = 0;
  if (bot.blind) {
    bot.blind = false;
    stderr_write("Telegram getUpdates recovered.\n");
  }
  const int64_t offset_before = bot.offset;
  for (const Json& update : *updates) telegram_handle_update(bot, update);
  // A poll that moved the offset brought updates. One that did not (nothing, items that are not
  // updates, ids that are not integers) is not followed at once by the next: a Bot API that
  // answers such a poll at once, instead of holding it for its time-out, would be asked again and
  // again without pause.
  if (bot.offset == offset_before) {
    const auto took = static_cast<uint64_t>(std::max<int64_t>(bot.seams.now_ms() - started, 0));
    if (took < kTelegramIdlePollMs) bot.seams.sleep_ms(kTelegramIdlePollMs - took);
  }
}

}  // namespace vmr
