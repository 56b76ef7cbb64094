// The text side of the DevTools client: finding replies, debugger URLs and the page's HTML in the
// browser's messages.
#include "agents/sitetest/devtools.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ws_test_server.hpp"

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

// The wait for a reply passes over other messages, the one for 12 included, but over 200 at most.
TEST(DevtoolsReply, WaitSkipsOtherMessagesUpToItsBound) {
  static testing::WsTestServer server;  // one for the binary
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
    auto conn = ws_connect(server.url("/echo"));
    ASSERT_TRUE(conn) << error_name(conn.error());
    DevtoolsSession session{std::move(*conn), 1};
    for (int i = 0; i < c.others; ++i) ASSERT_TRUE(ws_send_text(session.conn, R"({"id":12})"));
    ASSERT_TRUE(ws_send_text(session.conn, R"({"id":1,"result":{}})"));
    auto reply = devtools_wait_reply(session, 1);
    EXPECT_EQ(reply,
              c.found ? std::optional<std::string>(R"({"id":1,"result":{}})") : std::nullopt);
    ws_close(session.conn);
  }
}

TEST(DevtoolsTab, DebuggerUrlOfTheNewTabReply) {
  struct Case {
    std::string reply;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"{\n   \"type\": \"page\",\n   \"webSocketDebuggerUrl\": "
       "\"ws://127.0.0.1:9377/devtools/page/AB\"\n}\n",
       "ws://127.0.0.1:9377/devtools/page/AB"},
      {R"({"webSocketDebuggerUrl":"ws://h/p","id":"x"})", "ws://h/p"},
      {R"({"webSocketDebuggerUrl": 	: "ws://h/p"})", "ws://h/p"},
      {R"({"webSocketDebuggerUrl": null})", std::nullopt},
      {R"({"webSocketDebuggerUrl": "ws://cut)", std::nullopt},
      {R"({"devtoolsFrontendUrl":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto got = devtools_debugger_url(c.reply);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want);
  }
}

// The request URL of a new tab is bounded; nothing is sent past the bound.
TEST(DevtoolsTab, RequestUrlOverTheBoundIsRefused) {
  const std::string page = "http://127.0.0.1:1/" + std::string(kDevtoolsMaxRequestUrl, 'a');
  EXPECT_EQ(devtools_open_tab(page).error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace vmr
