// The requests of the social commands start from the settings handed to them: their connect
// time-out (where they set none of their own) and their file of trusted authorities reach curl
// whatever the process's own settings say.
#include <gtest/gtest.h>

#include <functional>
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
#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

TEST(SocialRequests, TakeTheirTimeOutAndAuthoritiesFromTheSettingsGiven) {
  // Values that no default has; nobody listens at the addresses, the fake curl answers.
  const std::string nowhere = "http://127.0.0.1:9";
  const Settings settings = Settings()
                                .set(Setting::ServiceUrl, nowhere)
                                .set(Setting::TelegramApiUrl, nowhere)
                                .set(Setting::RpcConnectTimeoutMs, "4321")
                                .set(Setting::CaFile, "/etc/vmr-test/authorities.pem");
  const std::string coin = "0x" + std::string(64, 'b');
  struct Case {
    const char* name;
    std::string body;  // the reply's, with the status 200
    bool own_connect;  // the call bounds its connection itself
    std::function<void()> request;
  };
  const Case cases[] = {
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
  testing::FakeCurlScript curl;
  const testing::ScopedEnv path("PATH", testing::FakeCurlScript::path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curl.fresh();
    curl.script({"printf '%s\\n200' '" + c.body + "'"});
    testing::CapturedStderr err;
    c.request();
    ASSERT_EQ(curl.file("count"), "1\n") << err.text;
    const std::string config = curl.file("stdin1");
    EXPECT_EQ(config.find("connect-timeout = 4.321\n") != std::string::npos, !c.own_connect)
        << config;
    EXPECT_NE(config.find("cacert = \"/etc/vmr-test/authorities.pem\"\n"), std::string::npos)
        << config;
  }
}

}  // namespace
}  // namespace vmr
