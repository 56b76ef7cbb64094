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
};

Result<Reply> pools_reply(const TelegramBot& bot, uint32_t page) {
  auto p = telegram_format_pools_page(bot.rpc, page);
  if (!p) return fail(p.error());
  auto k = telegram_build_pools_keyboard(page, p->has_next);
  if (!k) return fail(k.error());
  return Reply{std::move(p->text), std::move(*k)};
}

Result<Reply> migrations_reply(const TelegramBot& bot, uint32_t page) {
  auto p = telegram_format_migrations_page(bot.rpc, bot.program_id, page);
  if (!p) return fail(p.error());
  auto k = telegram_build_migrations_keyboard(page, p->has_next);
  if (!k) return fail(k.error());
  return Reply{std::move(p->text), std::move(*k)};
}

Result<Reply> pool_reply(const TelegramBot& bot, std::string_view address) {
  auto t = telegram_format_pool_detail(bot.rpc, address);
  if (!t) return fail(t.error());
  auto k = telegram_build_pool_keyboard(address);
  if (!k) return fail(k.error());
  return Reply{std::move(*t), std::move(*k)};
}

Result<Reply> text_reply(Result<std::string> text) {
  if (!text) return fail(text.error());
  return Reply{std::move(*text)};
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

// Handles a message; an error skips the rest of the update.
Result<void> handle_message(const TelegramBot& bot, const Json& update) {
  auto message = update.find("message");
  if (message == update.end()) return {};
  const auto chat = chat_id_of(*message);
  const std::string* text = string_field(*message, "text");
  if (!chat || !text) return {};
  auto reply = message_reply(bot, *text);
  if (!reply) return fail(reply.error());
  return telegram_send_message(bot, *chat, reply->text, reply->markup);
}

Result<void> handle_callback(const TelegramBot& bot, const Json& update) {
  auto query = update.find("callback_query");
  if (query == update.end() || !query->is_object()) return {};
  auto message = query->find("message");
  const std::string* data = string_field(*query, "data");
  if (message == query->end() || !data) return {};
  const auto chat = chat_id_of(*message);
  if (!chat) return {};
  auto reply = callback_reply(bot, *data);
  if (!reply) return fail(reply.error());
  if (*reply) {
    if (auto sent = telegram_send_message(bot, *chat, (*reply)->text, (*reply)->markup); !sent) {
      return sent;
    }
  }
  const std::string* id = string_field(*query, "id");
  if (!id) return {};
  SecretUrl url;
  if (auto u = bot_url(url, bot, "answerCallbackQuery", kTelegramReplyUrlMax); !u) return u;
  std::string body = R"({"callback_query_id":")";
  json_write_escaped(body, *id);
  body += "\"}";
  if (auto answered = telegram_post_json(bot.rpc.settings_in_use(), url.text, body); !answered) {
    eprint("Telegram answerCallbackQuery FAILED ({}) — the button will spin.\n",
           error_name(answered.error()));
  }
  return {};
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

Result<void> telegram_send_message(const TelegramBot& bot, int64_t chat_id, std::string_view text,
                                   std::string_view markup) {
  SecretUrl url;
  if (auto u = bot_url(url, bot, "sendMessage", kTelegramReplyUrlMax); !u) return u;
  std::string body = fmt::format(R"({{"chat_id":{},"text":")", chat_id);
  json_write_escaped(body, text);
  body += R"(","parse_mode":"Markdown","reply_markup":)";
  body += markup;
  body += "}";
  if (auto sent = telegram_post_json(bot.rpc.settings_in_use(), url.text, body); !sent) {
    eprint("Telegram sendMessage to {} FAILED ({}) — the reply was not delivered.\n", chat_id,
           error_name(sent.error()));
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
  if (!handle_message(bot, update)) return;
  (void)handle_callback(bot, update);
}

void telegram_poll_once(TelegramBot& bot) {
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
  for (const Json& update : *updates) telegram_handle_update(bot, update);
}

}  // namespace vmr
