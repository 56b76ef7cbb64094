// The requests of the social commands start from the settings handed to them: their connect
// time-out (where they set none of their own) and their file of trusted authorities reach curl
// whatever the process's own settings say.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "social/chan/coin_chat.hpp"
#include "social/chan/publish.hpp"
#include "social/chan/reads.hpp"
#include "social/chat/login.hpp"
#include "social/telegram/bot.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/request_settings_check.hpp"

namespace vmr {
namespace {

TEST(SocialRequests, TakeTheirTimeOutAndAuthoritiesFromTheSettingsGiven) {
  // Nobody listens at the addresses; the scripted curl answers.
  const std::string nowhere = "http://127.0.0.1:9";
  const Settings settings = testing::with_request_bounds(
      Settings().set(Setting::ServiceUrl, nowhere).set(Setting::TelegramApiUrl, nowhere));
  const std::string coin = "0x" + std::string(64, 'b');
  const testing::RequestCase cases[] = {
      {"a board's messages", "[]", false, [&] { (void)chan_fetch_http(settings, 5, ""); }},
      {"a post", "{}", false, [&] { (void)publish_event(settings, "{}"); }},
      {"a chat-room call", "{}", true,
       [&] {
         (void)chat_http_call(settings, "GET", nowhere + "/vmrchat/rooms", std::nullopt,
                              std::nullopt);
       }},
      {"a coin's chat", "[]", false,
       [&] {
         const std::vector<std::string_view> words = {"5042", coin};
         (void)chan_chat(testing::command_context_with(settings), words);
       }},
      {"a Telegram reply", "{}", false,
       [&] { (void)telegram_post_json(settings, nowhere + "/botT/sendMessage", "{}"); }},
      {"a Telegram poll", R"({"ok":true,"result":[]})", false,
       [&] {
         TelegramBot bot;
         bot.api_base = nowhere;
         bot.token = "T";
         bot.rpc.settings = std::make_shared<const Settings>(settings);
         telegram_poll_once(bot);
       }},
  };
  testing::CapturedStderr err;
  testing::expect_requests_follow_the_settings(cases);
}

}  // namespace
}  // namespace vmr
