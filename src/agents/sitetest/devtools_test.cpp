// The DevTools client without a browser: the pipe's framing and bounds against a stand-in for the
// browser's end, and finding replies, targets and the page's HTML in the browser's messages.
#include "agents/sitetest/devtools.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_stop.hpp"

namespace vmr {
namespace {

TEST(DevtoolsUnescape, UndoesTheJsonEscapes) {
  struct Case {
    const char* name;
    std::string escaped;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"line feed, carriage return, tab", R"(a\nb\rc\td)", "a\nb\rc\td"},
      {"two-byte code point", R"(caf\u00e9)", "caf\xc3\xa9"},
      {"three-byte code point", R"(\u20AC!)", "\xe2\x82\xac!"},
      {"control byte", R"(\u001b[2J)", "\x1b[2J"},
      {"surrogate pair", R"(\ud83d\ude80.)", "\xf0\x9f\x9a\x80."},
      {"lone high surrogate", R"(a\ud83db)", "ab"},
      {"lone low surrogate", R"(a\ude80b)", "ab"},
      {"high surrogate before another escape", R"(\ud83d\u0041)", "A"},
      {"\\u without four hex digits", R"(\u12g4)", "u12g4"},
      {"\\u at the end", R"(x\u)", "xu"},
      {"escaped quote", R"(say \"hi\")", "say \"hi\""},
      {"escaped backslash and slash", R"(a\\b\/c)", "a\\b/c"},
      {"other escaped letter", R"(\b\f)", "bf"},
      {"trailing backslash", "end\\", "end"},
      {"no escapes", "<html></html>", "<html></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(devtools_unescape(c.escaped), c.want);
  }
}

TEST(DevtoolsOuterHtml, TakesTheStringUpToTheLastUnescapedQuote) {
  EXPECT_EQ(devtools_outer_html_of(R"({"id":4,"result":{"outerHTML":"<p class=\"x\">a\nb</p>"}})"),
            "<p class=\"x\">a\nb</p>");
  // A quote that a backslash precedes is not the end.
  EXPECT_EQ(devtools_outer_html_of(R"({"outerHTML":"say \"hi\""})"), "say \"hi\"");
  EXPECT_EQ(devtools_outer_html_of(R"({"outerHTML":""})"), "");
  EXPECT_EQ(devtools_outer_html_of(R"({"id":4,"result":{}})"), std::nullopt);
}

// A reply is matched on its whole id: the reply to 1 is never taken from a message for 12.
TEST(DevtoolsReply, MatchedOnTheWholeId) {
  struct Case {
    std::string message;
    uint32_t id;
    bool want;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"result":{}})", 1, true},
      {R"({"id":12,"result":{}})", 1, false},
      {R"({"id":12,"result":{}})", 12, true},
      {R"({"id":123})", 12, false},
      {R"({"result":{},"id":7})", 7, true},
      {R"({"method":"DOM.documentUpdated","params":{}})", 1, false},
      {R"({"id":2,"result":{"root":{"id":1}}})", 1, true},
      {R"({"id": 1})", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " for " + std::to_string(c.id));
    EXPECT_EQ(devtools_reply_has_id(c.message, c.id), c.want);
  }
}

// A DevtoolsPipe and the browser's ends of it, as a test plays the browser: what the program sent
// is read from `commands`, and what the browser says is written to `answers`.
struct PipeToStandIn {
  DevtoolsPipe pipe;
  UniqueFd commands;
  UniqueFd answers;

  PipeToStandIn() {
    int to[2], from[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from), 0);
    pipe = DevtoolsPipe(UniqueFd(to[0]), UniqueFd(from[0]));
    commands = UniqueFd(to[1]);
    answers = UniqueFd(from[1]);
  }
  void say(std::string_view bytes) {
    ASSERT_EQ(::send(answers.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything the program sent so far.
  std::string sent() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(commands.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// Messages end at their NUL, however the bytes arrive; the end of the browser's side ends the
// reads, and so does a message past the bound, a deadline or the thread's stop.
TEST(DevtoolsPipe, MessagesAreFramedByNulAndBounded) {
  {
    PipeToStandIn browser;
    browser.say(std::string(R"({"id":1})") + '\0' + R"({"method":)");
    browser.say(std::string(R"("x"})") + '\0' + '\0');
    EXPECT_EQ(browser.pipe.read(std::nullopt), R"({"id":1})");
    EXPECT_EQ(browser.pipe.read(std::nullopt), R"({"method":"x"})");
    EXPECT_EQ(browser.pipe.read(std::nullopt), "");
    EXPECT_EQ(browser.pipe.read(deadline_after_ms(50)), fail(Error::Timeout));
    browser.answers.reset();
    EXPECT_EQ(browser.pipe.read(std::nullopt), fail(Error::EndOfStream));
  }
  {
    PipeToStandIn browser;
    // More than the bound without a NUL: the read gives up once it is past it.
    std::thread talker([&] {
      const std::string block(64 * 1024, 'x');
      for (size_t sent = 0; sent <= kDevtoolsMaxMessage + block.size(); sent += block.size()) {
        if (::send(browser.answers.get(), block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
      }
    });
    EXPECT_EQ(browser.pipe.read(std::nullopt), fail(Error::StreamTooLong));
    browser.pipe = DevtoolsPipe();  // the talker's writes fail from here
    talker.join();
  }
  {
    PipeToStandIn browser;
    std::atomic<bool> stop = false;
    const ThreadStopScope scope([&] { return stop.load(); });
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.pipe.read(std::nullopt), fail(Error::Timeout));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

// A command carries its id, method, params and, for a tab, the tab's session; ids count over the
// whole pipe.
TEST(DevtoolsPipe, CommandsCarryTheirSession) {
  PipeToStandIn browser;
  DevtoolsSession tab{&browser.pipe, "S1", "T1"};
  DevtoolsSession itself{&browser.pipe, "", ""};
  EXPECT_EQ(devtools_send(tab, "DOM.enable", "{}"), 1u);
  EXPECT_EQ(devtools_send(itself, "Browser.getVersion", R"({"a":1})"), 2u);
  EXPECT_EQ(browser.sent(),
            std::string(R"({"id":1,"method":"DOM.enable","params":{},"sessionId":"S1"})"
                        "\0"
                        R"({"id":2,"method":"Browser.getVersion","params":{"a":1}})"
                        "\0",
                        116));
}

// The wait for a reply passes over other messages, the one for 12 included, but over 200 at most.
TEST(DevtoolsReply, WaitSkipsOtherMessagesUpToItsBound) {
  struct Case {
    const char* name;
    int others;  // messages for id 12 sent back before the one for id 1
    bool found;
  };
  const Case cases[] = {
      {"first message", 0, true},
      {"after another id's reply", 1, true},
      {"after as many others as it reads", kDevtoolsMaxMessagesPerReply - 1, true},
      {"past the bound", kDevtoolsMaxMessagesPerReply, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeToStandIn browser;
    DevtoolsSession session{&browser.pipe, "S", "T"};
    std::string said;
    for (int i = 0; i < c.others; ++i) said += std::string(R"({"id":12})") + '\0';
    said += std::string(R"({"id":1,"result":{}})") + '\0';
    browser.say(said);
    auto reply = devtools_wait_reply(session, 1);
    EXPECT_EQ(reply,
              c.found ? std::optional<std::string>(R"({"id":1,"result":{}})") : std::nullopt);
  }
}

TEST(DevtoolsTab, TextMembersOfTheBrowsersReplies) {
  struct Case {
    std::string reply;
    std::string member;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"({"id":2,"result":{"targetId":"318F95B4"}})", "targetId", "318F95B4"},
      {R"({"id":3,"result":{"sessionId":"018A"},"sessionId":"X"})", "sessionId", "018A"},
      {R"({"id":3,"result":{"sessionId": "018A"}})", "sessionId", std::nullopt},
      {R"({"id":3,"result":{"sessionId":null}})", "sessionId", std::nullopt},
      {R"({"id":3,"result":{"sessionId":"cut)", "sessionId", std::nullopt},
      {R"({"id":2,"result":{}})", "targetId", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto got = devtools_text_member(c.reply, c.member);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want);
  }
}

// A tab is opened and attached in two commands; a page URL over the bound sends nothing, and a
// browser that names no target opens no tab.
TEST(DevtoolsTab, OpenedAndAttachedOverThePipe) {
  PipeToStandIn browser;
  browser.say(std::string(R"({"id":1,"result":{"targetId":"T9"}})") + '\0' +
              R"({"method":"Target.attachedToTarget","params":{}})" + '\0' +
              R"({"id":2,"result":{"sessionId":"S9"}})" + '\0');
  auto tab = devtools_open_tab(browser.pipe, "about:blank");
  ASSERT_TRUE(tab) << error_name(tab.error());
  EXPECT_EQ(tab->target_id, "T9");
  EXPECT_EQ(tab->session_id, "S9");
  EXPECT_EQ(
      browser.sent(),
      std::string(R"({"id":1,"method":"Target.createTarget","params":{"url":"about:blank"}})") +
          '\0' +
          R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":"T9","flatten":true}})" +
          '\0');
  devtools_close_tab(*tab);
  EXPECT_EQ(
      browser.sent(),
      std::string(R"({"id":3,"method":"Target.closeTarget","params":{"targetId":"T9"}})") + '\0');

  const std::string page = "http://127.0.0.1:1/" + std::string(kDevtoolsMaxRequestUrl, 'a');
  EXPECT_EQ(devtools_open_tab(browser.pipe, page).error(), Error::NoSpaceLeft);
  browser.say(std::string(R"({"id":4,"result":{}})") + '\0');
  EXPECT_EQ(devtools_open_tab(browser.pipe, "about:blank").error(), Error::NoTarget);
  EXPECT_EQ(
      browser.sent(),
      std::string(R"({"id":4,"method":"Target.createTarget","params":{"url":"about:blank"}})") +
          '\0');
}

}  // namespace
}  // namespace vmr
