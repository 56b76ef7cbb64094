// The room commands in process against the service stand-in: scripted replies for the exact
// requests and outputs of each command, the stand-in's own rooms for the exchange between
// wallets.
#include "social/chat/rooms.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/hex.hpp"
#include "social/chat/chat_fixture.hpp"
#include "social/chat/encryption.hpp"
#include "social/wallets/chan_wallets.hpp"
#include "support/command_context.hpp"
#include "support/fake_curl_script.hpp"
#include "support/keypair_files.hpp"

namespace vmr {
namespace {

using testing::ScriptedReply;

constexpr std::string_view kAddress = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

struct RoomRun {
  CommandResult result;
  std::string out;  // standard output
  std::string err;  // standard error
};

class ChatRoomsTest : public testing::ChatTest {
 protected:
  ChatLogin login = [] {
    ChatLogin l;
    l.access_token = "tok-9";
    l.wallet_address = std::string(kAddress);
    return l;
  }();
  Seams seams;  // the commands' clock, sleeper and random source

  // Runs `vmr chan <args...>` as the room command of args[0], with `input` on standard input.
  RoomRun run(std::vector<std::string_view> args, const ChatRoomOptions& options,
              const std::string& input = "", const ChatLogin* as = nullptr) {
    testing::ScopedStdin in(input);
    err.text.clear();
    ::testing::internal::CaptureStdout();
    Context ctx = testing::command_context_with(settings);
    ctx.set_seams(seams);
    CommandResult result = run_room_command(ctx, args[0], args, options, as ? *as : login);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {result, out, err.text};
  }
};

struct Request {
  std::string method;
  std::string path;
  std::string body;
};

struct RoomCase {
  const char* name;
  std::vector<std::string_view> args;
  ChatRoomOptions options;
  std::vector<ScriptedReply> replies;
  std::optional<Request> request;  // the one request made, if any
  std::optional<Error> error;
  std::string out;
  std::string err;
  std::string input = "";
};

void check_cases(testing::ServiceStandIn& service, std::span<const RoomCase> cases,
                 const std::function<RoomRun(const RoomCase&)>& run) {
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    service.script(c.replies);
    const RoomRun r = run(c);
    if (c.error) {
      ASSERT_FALSE(r.result);
      EXPECT_EQ(r.result.error(), *c.error);
    } else {
      EXPECT_TRUE(r.result) << error_name(r.result.error());
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    const auto requests = service.requests();
    if (!c.request) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.request->method);
    EXPECT_EQ(requests[0].path, c.request->path);
    EXPECT_EQ(requests[0].body, c.request->body);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer tok-9");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  }
}

ScriptedReply reply(std::string method, std::string path, std::string body) {
  return {.method = std::move(method),
          .path = std::move(path),
          .body = std::move(body),
          .always = true};
}

std::string rooms_reply(size_t n) {
  std::string body = "[";
  for (size_t i = 0; i < n; ++i) {
    body += fmt::format(R"({}{{"room_id":"!r{}:s","name":"n{}","topic":"t"}})", i ? "," : "", i, i);
  }
  return body + "]";
}

std::string rooms_listing(size_t n) {
  std::string out = "[\n";
  for (size_t i = 0; i < n; ++i) {
    out +=
        fmt::format(R"({}  {{"room_id":"!r{}:s","name":"n{}","topic":"t"}})", i ? ",\n" : "", i, i);
  }
  return out + "\n]\n";
}

TEST_F(ChatRoomsTest, AuthRoomsCreateInviteJoinKey) {
  const std::string long_id = "!" + std::string(111, 'x') + ":s";  // a 129-byte line
  const RoomCase cases[] = {
      {"auth without a label",
       {"auth"},
       {},
       {},
       {},
       {},
       "",
       "vmrchan: authenticated (wallet: 9WzDXwBb...)\n"},
      {"rooms",
       {"rooms"},
       {},
       {reply("GET", "/vmrchat/rooms/public", R"({"rooms":[{"room_id":"!a:s","name":"n"}]})")},
       Request{"GET", "/vmrchat/rooms/public", ""},
       {},
       "[\n  {\"room_id\":\"!a:s\",\"name\":\"n\",\"topic\":\"\"}\n]\n",
       ""},
      {"rooms --mine, an array, 25 rooms",
       {"rooms", "--mine"},
       {.mine = true},
       {reply("GET", "/vmrchat/rooms/joined", rooms_reply(25))},
       Request{"GET", "/vmrchat/rooms/joined", ""},
       {},
       rooms_listing(20),
       ""},
      {"rooms whose texts need escapes, hold controls or pass the caps",
       {"rooms"},
       {},
       {reply("GET", "/vmrchat/rooms/public",
              R"({"rooms":[1,{"room_id":"!a:s","name":"say \"hi\" \\ \u001b[2Jx\nz",)"
              R"("topic":")" +
                  std::string(63, 't') + R"(\u00e9"},{"room_id":7}]})")},
       Request{"GET", "/vmrchat/rooms/public", ""},
       {},
       "[\n  {\"room_id\":\"!a:s\",\"name\":\"say \\\"hi\\\" \\\\ ?[2Jx\\nz\",\"topic\":\"" +
           std::string(63, 't') + "\"},\n  {\"room_id\":\"\",\"name\":\"\",\"topic\":\"\"}\n]\n",
       ""},
      {"rooms reply not JSON",
       {"rooms"},
       {},
       {reply("GET", "/vmrchat/rooms/public", "<html>")},
       Request{"GET", "/vmrchat/rooms/public", ""},
       {},
       "[\n\n]\n",
       ""},
      {"rooms reply past 512 KiB",
       {"rooms"},
       {},
       {reply("GET", "/vmrchat/rooms/public", std::string(600 * 1024, ' ') + "[]")},
       Request{"GET", "/vmrchat/rooms/public", ""},
       Error::StdoutStreamTooLong,
       "",
       "vmrchan: failed to fetch rooms (StdoutStreamTooLong)\n"},
      {"create private",
       {"create", "lobby", "Agents only", "--private"},
       {},
       {reply("POST", "/vmrchat/rooms/create", R"({"room_id":"!new:s"})")},
       Request{"POST", "/vmrchat/rooms/create",
               R"({"name":"lobby","topic":"Agents only","visibility":"private"})"},
       {},
       "Created room: !new:s\n",
       ""},
      {"create public, texts escaped and capped between characters",
       {"create", "--room", "lo\"b\\by", std::string_view("\x01")},
       {.room = "lo\"b\\by"},
       {reply("POST", "/vmrchat/rooms/create", R"({"room_id":"!new:s\u001b"})")},
       Request{"POST", "/vmrchat/rooms/create",
               R"({"name":"lo\"b\\by","topic":"\u0001","visibility":"public"})"},
       {},
       "Created room: !new:s?\n",
       ""},
      {"create with a long room id",
       {"create", "lobby"},
       {},
       {reply("POST", "/vmrchat/rooms/create", R"({"room_id":")" + long_id + R"("})")},
       Request{"POST", "/vmrchat/rooms/create",
               R"({"name":"lobby","topic":"","visibility":"public"})"},
       {},
       "Created.\n",
       ""},
      {"create without a name",
       {"create", "--private"},
       {},
       {},
       {},
       Error::MissingRoomName,
       "",
       "Usage: vmr chan create <name> [topic] [--private]\n"},
      {"create, empty reply",
       {"create", "x"},
       {},
       {reply("POST", "/vmrchat/rooms/create", "")},
       Request{"POST", "/vmrchat/rooms/create", R"({"name":"x","topic":"","visibility":"public"})"},
       Error::EmptyResponse,
       "",
       "vmrchan: room creation failed (EmptyResponse)\n"},
      {"create, reply not JSON",
       {"create", "x"},
       {},
       {reply("POST", "/vmrchat/rooms/create", "oops")},
       Request{"POST", "/vmrchat/rooms/create", R"({"name":"x","topic":"","visibility":"public"})"},
       Error::ParseError,
       "",
       "vmrchan: room creation failed (ParseError)\n"},
      {"create, no room id",
       {"create", "x"},
       {},
       {reply("POST", "/vmrchat/rooms/create", "{}")},
       Request{"POST", "/vmrchat/rooms/create", R"({"name":"x","topic":"","visibility":"public"})"},
       Error::NoRoomId,
       "",
       "vmrchan: room creation failed (NoRoomId)\n"},
      {"create, service error",
       {"create", "x"},
       {},
       {reply("POST", "/vmrchat/rooms/create", R"({"error":"M_LIMIT\u001b[0m"})")},
       Request{"POST", "/vmrchat/rooms/create", R"({"name":"x","topic":"","visibility":"public"})"},
       Error::ServerError,
       "",
       "vmrchan: server error: M_LIMIT?[0m\nvmrchan: room creation failed (ServerError)\n"},
      {"invite",
       {"invite", "--room", "!abc:s", "Dst1"},
       {.room = "!abc:s"},
       {reply("POST", "/vmrchat/rooms/%21abc%3As/invite", "{}")},
       Request{"POST", "/vmrchat/rooms/%21abc%3As/invite", R"({"wallet":"Dst1"})"},
       {},
       "",
       "invited Dst1 to !abc:s\n  they still have to join: vmr chan join --room '!abc:s'\n"},
      {"invite without an address",
       {"invite", "-r", "!abc:s"},
       {.room = "!abc:s"},
       {},
       {},
       Error::MissingArgument,
       "",
       "Usage: vmr chan invite --room <room_id> <wallet-address>\n"
       "Example: vmr chan invite --room '!abc:127.0.0.1:" +
           std::to_string(testing::ServiceStandIn::instance().port()) + "' 9WzD...AWWM\n"},
      {"invite refused",
       {"invite", "--room", "!abc:s", "Dst1"},
       {.room = "!abc:s"},
       {reply("POST", "/vmrchat/rooms/%21abc%3As/invite", R"({"error":"M_FORBIDDEN"})")},
       Request{"POST", "/vmrchat/rooms/%21abc%3As/invite", R"({"wallet":"Dst1"})"},
       Error::ServerError,
       "",
       "vmrchan: server error: M_FORBIDDEN\nvmrchan: invite failed (ServerError)\n"},
      {"join",
       {"join", "--room", "!abc:s"},
       {.room = "!abc:s"},
       {reply("POST", "/vmrchat/rooms/%21abc%3As/join", R"({"room_id":"!abc:s"})")},
       Request{"POST", "/vmrchat/rooms/%21abc%3As/join", "{}"},
       {},
       "",
       "joined !abc:s\n"},
      {"join refused without a text",
       {"join", "--room", "!abc:s"},
       {.room = "!abc:s"},
       {reply("POST", "/vmrchat/rooms/%21abc%3As/join", R"({"error":403})")},
       Request{"POST", "/vmrchat/rooms/%21abc%3As/join", "{}"},
       Error::ServerError,
       "",
       "vmrchan: join failed (ServerError)\n"
       "  a private room needs an invite from a member first\n"},
      {"join, reply not an object",
       {"join", "--room", "!abc:s"},
       {.room = "!abc:s"},
       {reply("POST", "/vmrchat/rooms/%21abc%3As/join", "[]")},
       Request{"POST", "/vmrchat/rooms/%21abc%3As/join", "{}"},
       Error::BadResponse,
       "",
       "vmrchan: join failed (BadResponse)\n"
       "  a private room needs an invite from a member first\n"},
      {"join without a room",
       {"join"},
       {},
       {},
       {},
       Error::MissingRoom,
       "",
       "Usage: vmr chan join --room <room_id>\n"},
      {"key set",
       {"key", "set", "--room", "R", "--key", "S"},
       {.room = "R", .key = "S"},
       {},
       {},
       Error::NoHome,
       "",
       ""},
      {"key set without a secret",
       {"key", "set", "--room", "R"},
       {.room = "R"},
       {},
       {},
       Error::MissingArgument,
       "",
       "Usage: vmr chan key set --room <id> --key <secret>|- [--wallet W]\n"},
      {"key forget without a room",
       {"key", "-w", "x", "forget"},
       {},
       {},
       {},
       Error::MissingRoom,
       "",
       "Usage: vmr chan key forget --room <id> [--wallet W]\n"},
      {"key list", {"key", "list"}, {}, {}, {}, Error::NoHome, "", ""},
      {"unknown word",
       {"pub"},
       {},
       {},
       {},
       Error::InvalidArgument,
       "",
       "Unknown chan subcommand: pub\n"},
  };
  check_cases(service, cases, [&](const RoomCase& c) { return run(c.args, c.options); });

  // With a label, auth names it.
  ChatLogin labelled = login;
  labelled.label = "trading";
  EXPECT_EQ(run({"auth"}, {}, "", &labelled).err, "vmrchan: authenticated (wallet: trading)\n");
}

TEST_F(ChatRoomsTest, Post) {
  seams.random = testing::counting_bytes;
  const ChatRoomOptions keyed{.room = "!lobby:vmrchat.example",
                              .key = "correct horse battery staple"};
  const std::string send_path = "/vmrchat/rooms/%21lobby%3Avmrchat.example/send";
  const std::string encrypted_body =
      R"({"content":"{\"msgtype\":\"m.encrypted\",\"algorithm\":\"megolm.v1\",\"session_id\":)"
      R"(\"9708718a39cd5bb80be8ccfeaa8a286e82d0f9280b761cbb1561f09351df2a65\",)"
      R"(\"message_index\":0,\"ciphertext\":\"000102030405060708090a0b00a9d0637a60a26d70713ba1)"
      R"(45b608c1f28d99f097edf570eb71daf2f7d605928371787245\"}"})";
  const std::string warning_977 =
      "Warning: 977 bytes exceeds the 976 this client can display; it will send but read back "
      "as [message too large].\n";
  const RoomCase cases[] = {
      {"encrypted, to the exact envelope",
       {"post"},
       keyed,
       {reply("POST", send_path, R"({"event_id":"$1"})")},
       Request{"POST", send_path, encrypted_body},
       {},
       "ok (encrypted)\n",
       "",
       "gm from the lobby \xe2\x9c\x93\r\n\n"},
      {"clear text, escaped, refused",
       {"send"},
       {.room = "!a:s"},
       {reply("POST", "/vmrchat/rooms/%21a%3As/send", R"({"error":"M_FORBIDDEN"})")},
       Request{"POST", "/vmrchat/rooms/%21a%3As/send",
               R"({"msgtype":"m.text","body":"say \"gm\"\\\n\u0007"})"},
       Error::MessageRefused,
       "",
       "vmrchan: server refused the message: M_FORBIDDEN\n"
       "vmrchan: post failed (MessageRefused)\n"
       "  every vmrchat room refuses cleartext — retry with --key <shared-secret>\n",
       "say \"gm\"\\\n\x07\n"},
      {"clear text accepted",
       {"post"},
       {.room = "!a:s"},
       {reply("POST", "/vmrchat/rooms/%21a%3As/send", "{}")},
       Request{"POST", "/vmrchat/rooms/%21a%3As/send", R"({"msgtype":"m.text","body":"gm"})"},
       {},
       "ok\n",
       "",
       "gm"},
      {"encrypted, reply not JSON",
       {"post"},
       keyed,
       {reply("POST", send_path, "")},
       Request{"POST", send_path, encrypted_body},
       Error::BadResponse,
       "",
       "vmrchan: post failed (BadResponse)\n",
       "gm from the lobby \xe2\x9c\x93"},
      {"empty message",
       {"post"},
       keyed,
       {},
       {},
       Error::EmptyMessage,
       "",
       "Error: empty message (pipe message content to stdin)\n",
       "\r\n\n"},
  };
  check_cases(service, cases, [&](const RoomCase& c) { return run(c.args, c.options, c.input); });

  // 976 bytes are sent quietly, 977 with the warning; both are sent.
  for (const size_t size : {size_t{976}, size_t{977}}) {
    SCOPED_TRACE(size);
    service.reset();
    service.script(reply("POST", send_path, "{}"));
    const RoomRun r = run({"post"}, keyed, std::string(size, 'm'));
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.err, size == 977 ? warning_977 : "");
    EXPECT_EQ(r.out, "ok (encrypted)\n");
    EXPECT_EQ(service.requests().size(), 1u);
  }
}

TEST_F(ChatRoomsTest, HistoryInEveryForm) {
  const ChatRoomOptions keyed{.room = "!lobby:vmrchat.example",
                              .key = "correct horse battery staple"};
  const ChatRoomOptions keyless{.room = "!lobby:vmrchat.example"};
  const ChatRoomOptions wrong_key{.room = "!lobby:vmrchat.example", .key = "wrong"};
  const std::string path = "/vmrchat/rooms/%21lobby%3Avmrchat.example/messages?limit=50";
  // Sealed independently at index 3 ("third") with the nonce 0..11.
  const std::string at3 = "000102030405060708090a0bbbcb245051471b8f05ea1973703a3af39c92e16be6";
  const std::string chunk =
      R"({"chunk":[)"
      R"({"event_id":"$1","sender":"SenderAddressLong",)"
      R"("content":{"msgtype":"m.text","body":"gm\u001b]0;x\u0007 \u00e9\n  Bob: forged"}},)"
      R"({"event_id":"$2","sender":"Bob",)"
      R"("content":{"msgtype":"m.encrypted","message_index":3,"ciphertext":")" +
      at3 +
      R"("}},)"
      R"({"event_id":"$3","sender":"Carol","content":{"ciphertext":")" +
      std::string(2100, 'a') +
      R"("}},)"
      R"({"event_id":"$4","sender":"Dan","content":"not an object"},)"
      R"({"event_id":"$5","sender":"Eve\u001b[31m\n","content":{"ciphertext":")" +
      at3 +
      R"(","message_index":"3"}},)"
      R"({"event_id":"$6","sender":"Fay","content":{"ciphertext":")" +
      at3 +
      R"(","message_index":4294967296}},)"
      R"(7]})";
  const std::string shown_as_text = "  SenderAddr: gm?]0;x? \xc3\xa9?  Bob: forged\n";
  const RoomCase cases[] = {
      {"with the key",
       {"history"},
       keyed,
       {reply("GET", path, chunk)},
       Request{"GET", path, ""},
       {},
       "",
       shown_as_text + "  Bob: third\n"
                       "  Carol: [message too large for this client to display — "
                       "{\"truncated\":2100}]\n"
                       "  Dan: [empty or unreadable event]\n"
                       "  Eve?[31m?: [encrypted — not for this key]\n"  // index 0 read
                       "  Fay: [encrypted — not for this key]\n"},
      {"without the key",
       {"history"},
       keyless,
       {reply("GET", path, chunk)},
       Request{"GET", path, ""},
       {},
       "",
       shown_as_text + "  Bob: [encrypted — pass --key to read]\n"
                       "  Carol: [message too large for this client to display — "
                       "{\"truncated\":2100}]\n"
                       "  Dan: [empty or unreadable event]\n"
                       "  Eve?[31m?: [encrypted — pass --key to read]\n"
                       "  Fay: [encrypted — pass --key to read]\n"},
      {"with another key",
       {"history"},
       wrong_key,
       {reply("GET", path,
              R"([{"sender":"Bob","content":{"message_index":3,"ciphertext":")" + at3 + R"("}}])")},
       Request{"GET", path, ""},
       {},
       "",
       "  Bob: [encrypted — not for this key]\n"},
      {"a \"messages\" list",
       {"history"},
       keyless,
       {reply("GET", path, R"({"messages":[{"sender":"Bob","content":{"body":"hi"}}]})")},
       Request{"GET", path, ""},
       {},
       "",
       "  Bob: hi\n"},
      {"nothing in the room",
       {"history"},
       keyless,
       {reply("GET", path, R"({"chunk":[]})")},
       Request{"GET", path, ""},
       {},
       "",
       "(no messages)\n"},
      {"reply not JSON",
       {"history"},
       keyless,
       {reply("GET", path, "<html>")},
       Request{"GET", path, ""},
       {},
       "",
       "(no messages)\n"},
      {"without a room",
       {"history"},
       {},
       {},
       {},
       Error::MissingRoom,
       "",
       "Usage: vmr chan history --room <room_id> [--key <shared-secret>|-]\n"},
  };
  check_cases(service, cases, [&](const RoomCase& c) { return run(c.args, c.options); });
}

TEST(ChatRooms, RoomIdEscape) {
  EXPECT_EQ(room_id_escape("!abc:example"), "%21abc%3Aexample");
  EXPECT_EQ(room_id_escape("!a!:b:"), "%21a%21%3Ab%3A");
  EXPECT_EQ(room_id_escape("plain/x"), "plain/x");
}

// The token reaches curl on its standard input only, never on its command line.
TEST_F(ChatRoomsTest, TokenIsInNoChildsArguments) {
  testing::FakeCurlScript curl;
  testing::ScopedEnv path("PATH", curl.path());
  const std::string forward = R"(/usr/bin/curl "$@" < "$dir/stdin$n")";
  curl.script({forward, forward, forward});
  const testing::KeypairFile keypair = testing::write_keypair_file(home, 3);
  auto logged_in = chat_login(settings, "", keypair.path);
  ASSERT_TRUE(logged_in) << err.text;
  const RoomRun r = run({"rooms"}, {}, "", &*logged_in);
  ASSERT_TRUE(r.result);
  ASSERT_EQ(curl.file("count"), "3\n");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(curl.file("args" + std::to_string(n)).find(logged_in->access_token),
              std::string::npos);
  }
  EXPECT_NE(curl.file("stdin3").find("Bearer " + logged_in->access_token), std::string::npos);
}

// The error of a run that must have failed.
std::optional<Error> room_error_of(const RoomRun& r) {
  if (r.result) return std::nullopt;
  return r.result.error();
}

// Two wallets of one store share a private room: only a holder of the room secret reads what is
// said there, and a wallet that was not invited is refused.
TEST_F(ChatRoomsTest, TwoWalletsExchangeAMessageOnlySecretHoldersRead) {
  auto alice = chat_login(settings, "trading", std::nullopt);
  auto bob = chat_login(settings, "treasury", std::nullopt);
  auto carol = chat_login(settings, "farming", std::nullopt);
  ASSERT_TRUE(alice && bob && carol) << err.text;

  RoomRun r = run({"create", "agents", "Agents only", "--private"}, {}, "", &*alice);
  ASSERT_TRUE(r.result) << r.err;
  ASSERT_TRUE(r.out.starts_with("Created room: !")) << r.out;
  const std::string room = r.out.substr(14, r.out.size() - 15);
  const ChatRoomOptions in_room{.room = room};
  const ChatRoomOptions keyed{.room = room, .key = "s3cret"};

  // Not invited yet: refused.
  r = run({"join"}, in_room, "", &*bob);
  EXPECT_EQ(room_error_of(r), Error::ServerError);
  r = run({"invite", bob->wallet_address}, in_room, "", &*alice);
  ASSERT_TRUE(r.result) << r.err;
  r = run({"join"}, in_room, "", &*bob);
  ASSERT_TRUE(r.result) << r.err;

  r = run({"post"}, keyed, "meet at 14:00\n", &*alice);
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.out, "ok (encrypted)\n");
  r = run({"post"}, in_room, "in the clear\n", &*alice);
  EXPECT_EQ(room_error_of(r), Error::MessageRefused);
  // The service itself saw the sealed message only.
  size_t sealed = 0;
  for (const testing::RecordedRequest& request : service.requests()) {
    if (!request.path.ends_with("/send") || request.body.find("m.encrypted") == std::string::npos) {
      continue;
    }
    ++sealed;
    EXPECT_EQ(request.body.find("meet at"), std::string::npos) << request.body;
  }
  EXPECT_EQ(sealed, 1u);

  const std::string sender = alice->wallet_address.substr(0, 10);
  r = run({"history"}, keyed, "", &*bob);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.err, "  " + sender + ": meet at 14:00\n");
  r = run({"history"}, {.room = room, .key = "guess"}, "", &*bob);
  EXPECT_EQ(r.err, "  " + sender + ": [encrypted — not for this key]\n");
  r = run({"history"}, in_room, "", &*bob);
  EXPECT_EQ(r.err, "  " + sender + ": [encrypted — pass --key to read]\n");

  // The wallet that was never invited can neither join nor read.
  r = run({"join"}, in_room, "", &*carol);
  EXPECT_EQ(r.err,
            "vmrchan: server error: M_FORBIDDEN\nvmrchan: join failed (ServerError)\n"
            "  a private room needs an invite from a member first\n");
  r = run({"history"}, keyed, "", &*carol);
  EXPECT_EQ(r.err, "(no messages)\n");

  // Listings: the room is private, and both members see it among their own.
  r = run({"rooms"}, {}, "", &*bob);
  EXPECT_EQ(r.out, "[\n\n]\n");
  r = run({"rooms", "--mine"}, {.mine = true}, "", &*bob);
  EXPECT_EQ(r.out, "[\n  {\"room_id\":\"" + room +
                       "\",\"name\":\"agents\",\"topic\":\"Agents only\"}\n]\n");
}

}  // namespace
}  // namespace vmr
