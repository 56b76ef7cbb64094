// Local posting keys: keygen's file (made once, private, never replaced), and sign's event against
// the vector computed with Node's crypto, checked again by the stand-in relay (Node's crypto);
// the refusals of both commands.
#include "social/chan/posting_keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/hex.hpp"
#include "social/chan/chan_test_events.hpp"
#include "social/chat/chat_fixture.hpp"
#include "support/captured_stderr.hpp"
#include "support/captured_stdout.hpp"
#include "support/command_context.hpp"
#include "support/loopback_http.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::CapturedStdout;
using testing::ScopedStdin;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct KeyRun {
  CommandResult result;
  std::string out;
  std::string err;
};

// Runs one command with `input` as its standard input and both output streams captured. The
// captures are locals, so their text is copied into the result before they go out of scope.
KeyRun run(CommandResult (*command)(const Context&, Args), std::vector<std::string_view> args,
           const std::string& input = "", const Context& ctx = testing::command_context()) {
  ScopedStdin in(input);
  CapturedStderr err;
  CapturedStdout out;
  CommandResult result = command(ctx, args);
  return {result, out.text(), err.text};
}

TEST(ChanKeygen, MakesAPrivateKeyOnceAndNeverReplacesIt) {
  const std::string path = testing::make_temp_dir() + "/k.key";
  const KeyRun first = run(chan_keygen, {"--out", path});
  ASSERT_TRUE(first.result) << first.err;
  const std::string key = file_text(path);
  ASSERT_EQ(key.size(), 65u);
  EXPECT_EQ(key.back(), '\n');
  // Decodes the file independently of the command, so the printed public key can be compared with
  // one derived from what was really stored.
  std::array<uint8_t, 32> seed{};
  ASSERT_TRUE(hex_decode_exact(key.substr(0, 64), seed));
  // Decoding accepts either case, so only encoding again and comparing shows that the file holds
  // lower-case digits.
  EXPECT_EQ(key.substr(0, 64), hex_encode(seed)) << "lower-case digits";
  EXPECT_EQ(first.out, hex_encode(keypair_from_seed(seed)->public_key.bytes) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Same path again: the refusal must print no public key, since the new seed was not stored, and
  // must leave the first key's bytes as they were.
  const KeyRun second = run(chan_keygen, {"--out", path});
  ASSERT_FALSE(second.result);
  EXPECT_EQ(second.result.error(), Error::PathAlreadyExists);
  EXPECT_EQ(second.err, "keygen: cannot create " + path +
                            ": PathAlreadyExists (an existing key is never overwritten)\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(file_text(path), key);

  // An option without its value counts as absent and brings up the usage text.
  const KeyRun no_out = run(chan_keygen, {"--out"});
  EXPECT_EQ(no_out.result.error(), Error::MissingArgument);
  EXPECT_EQ(no_out.err, "Usage: vmr chan keygen --out <path>\n");
  // The folder `k.key.d` does not exist, so creating the file fails with an error other than
  // PathAlreadyExists.
  const KeyRun no_folder = run(chan_keygen, {"--out", path + ".d/k.key"});
  EXPECT_EQ(no_folder.result.error(), Error::FileNotFound);
  EXPECT_EQ(no_folder.out, "");
}

class ChanSign : public ::testing::Test {
 protected:
  // Must stay declared before `key_`: members are initialised in declaration order, and the
  // initialiser of `key_` calls write(), which uses this folder.
  std::string dir_ = testing::make_temp_dir();
  // The RFC 8032 seed in upper case with CR LF, as a key file may hold it.
  std::string key_ = write(
      "k.key", " " + [] {
        std::string upper(testing::kRfc8032Seed);
        for (char& c : upper) c = static_cast<char>(std::toupper(c));
        return upper;
      }() + "\r\n");

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(ChanSign, SignsTheVectorThatNodeVerifies) {
  Context at_vector_time = testing::command_context();
  // The event carries the time of signing, so the output can equal the stored vector only with the
  // clock held at the vector's time.
  at_vector_time.set_clock([] { return testing::kVectorClockMs; });
  // The two newlines at the end of the input are dropped before signing; the vector would not
  // match if they were kept.
  const KeyRun r =
      run(chan_sign, {"--seed-file", key_, "--tag", "t", "/defi/"}, "hello\n\n", at_vector_time);
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.out, std::string(testing::kSignedPostVector) + "\n");
  EXPECT_EQ(r.err, "");

  // The relay of the stand-in checks id and signature with Node's crypto.
  testing::ServiceStandIn& service = testing::ServiceStandIn::instance();
  // Sends the stored vector, not `r.out`; the comparison above ties the two together.
  const auto reply = testing::loopback_http(service.port(), "POST", "/vmrchan/publish",
                                            std::string(testing::kSignedPostVector));
  EXPECT_EQ(reply.status, 200) << reply.body;
}

TEST_F(ChanSign, ContentAndTagsAreEscapedForTheRelay) {
  // The content literal is split after \x01 because a hexadecimal escape would take the following
  // "b" as one more digit. The input ends in CR LF, and only the LF is cut off.
  const KeyRun r = run(chan_sign, {"--seed-file", key_, "--reply-to", "ab", "--tag", "x", "q\"t"},
                       "a\x01"
                       "b\r\n");
  ASSERT_TRUE(r.result) << r.err;
  auto event = json_parse(r.out);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["tags"], json_parse(R"([["e","ab"],["x","q\"t"]])").value());
  EXPECT_EQ((*event)["content"],
            "a\x01"
            "b\r");
  // Parsing would hide how the characters were written, so the raw output is searched for the
  // escaped form as well.
  EXPECT_NE(r.out.find(R"("content":"a\u0001b\r")"), std::string::npos) << r.out;
  // Puts the printed event through the same check that relay lines must pass when posts are read.
  EXPECT_TRUE(relay_event_is_authentic(*event));
}

TEST_F(ChanSign, Refusals) {
  // 64 characters with a wrong last one: the length test lets it through and the decoder has to
  // refuse it.
  const std::string bad_hex = write("bad.key", std::string(63, 'a') + "g\n");
  // The opposite case: valid digits, but 62 of them, so the length alone decides.
  const std::string short_key = write("short.key", std::string(62, 'a') + "\n");
  const std::string none = dir_ + "/none";
  struct Case {
    const char* name;
    // Views into strings such as `key_` and `bad_hex`, which have to live as long as the table.
    std::vector<std::string_view> args;
    std::string input;
    Error error;
    std::string err;
  };
  const std::string usage =
      "Usage: vmr chan sign --seed-file <path> [--reply-to <id>] [--tag <k> <v>]... < content\n";
  // Each case has one thing wrong, so the expected error can come from one check only. Where the
  // expected text is empty, the command returns the error without printing anything itself. The
  // last input is 65537 bytes, one more than kSignContentMax.
  const std::vector<Case> cases = {
      {"an incomplete tag",
       {"--seed-file", key_, "--tag", "t"},
       "hi",
       Error::InvalidArgument,
       "sign: unknown or incomplete argument '--tag'\n"},
      {"an unknown word",
       {"--seed-file", key_, "--tag", "t", "x", "--json"},
       "hi",
       Error::InvalidArgument,
       "sign: unknown or incomplete argument '--json'\n"},
      {"no key file", {"--tag", "t", "x"}, "hi", Error::MissingArgument, usage},
      {"no tag",
       {"--seed-file", key_},
       "hi",
       Error::MissingArgument,
       "sign: give --reply-to <thread id> or --tag t <topic>; the board refuses an untagged "
       "post\n"},
      {"not hexadecimal", {"--seed-file", bad_hex, "--reply-to", "X"}, "hi", Error::BadKeyFile, ""},
      {"too short", {"--seed-file", short_key, "--reply-to", "X"}, "hi", Error::BadKeyFile, ""},
      {"no such file", {"--seed-file", none, "--reply-to", "X"}, "hi", Error::FileNotFound, ""},
      {"blank content",
       {"--seed-file", key_, "--reply-to", "X"},
       "  \n \n\n",
       Error::MissingArgument,
       "sign: empty content on stdin\n"},
      {"over 65,536 bytes",
       {"--seed-file", key_, "--reply-to", "X"},
       std::string(65537, 'a'),
       Error::StreamTooLong,
       ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the lines below.
    SCOPED_TRACE(c.name);
    const KeyRun r = run(chan_sign, c.args, c.input);
    // Stops the test on an unexpected success, because the next line reads an error that would not
    // be there.
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), c.error);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace vmr
