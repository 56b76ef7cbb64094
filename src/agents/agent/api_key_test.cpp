// The API key: the key file, the identity key pair, and the signup against the service stand-in,
// which checks the signature with Node's crypto.
#include "agents/agent/api_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agents/agent/router_test_fixture.hpp"
#include "core/base58.hpp"
#include "core/curl_request.hpp"
#include "core/hex.hpp"

namespace vmr::agent {
namespace {

// The identity of seed 7 7 7 ... and its public key.
constexpr std::string_view kWallet = "GmaDrppBC7P5ARKV8g3djiwP89vz1jLK23V2GBjuAEGB";
// Its Ed25519 signature of the signup message for 127.0.0.1 at 1700000000, computed once with
// Node's crypto (crypto.sign over the message's bytes).
constexpr std::string_view kSignature =
    "c019d4cf8fdcd4304aee37f33cae03a8af3a55eec81d68b8af5b106b102b7ebe"
    "91337a3c57f698137616ab204143c08b2c9dd32714f8fe6798894564a3dcb901";
// In seconds. kSignature covers a message with this time in it, so the two change together.
constexpr int64_t kNow = 1700000000;

// Writes a key file as a JSON array: 32 seed bytes, then the 32 bytes of the public key. `tamper`
// flips the lowest bit of the value at that index, so 40 alters public key byte 8; `extra_value`
// replaces the first number; a `count` below 64 cuts the array short. A count above 64 would index
// past the public key.
std::string key_file_text(uint8_t seed_byte, int tamper = -1, size_t count = 64,
                          int extra_value = -1) {
  std::array<uint8_t, 32> seed{};
  seed.fill(seed_byte);
  const Keypair kp = *keypair_from_seed(seed);
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    int v = i < 32 ? seed_byte : kp.public_key.bytes[i - 32];
    if (static_cast<int>(i) == tamper) v ^= 1;
    if (i == 0 && extra_value >= 0) v = extra_value;
    if (i > 0) text += ",";
    text += std::to_string(v);
  }
  return text + "]";
}

// Adds a fixed clock and the per-user files to AgentRunTest. The tests read and write those files
// directly, so the paths here have to match the ones the code under test builds from HOME.
class ApiKeyTest : public AgentRunTest {
 protected:
  void SetUp() override {
    AgentRunTest::SetUp();
    // The seam counts in milliseconds, and the signup message then carries 1700000000.
    seams_.clock = [] { return kNow * 1000; };
  }
  // HOME is read on each call and must be set, as a string cannot be built from a null pointer. A
  // test that unsets HOME must not call this, key_file or put_identity while it is unset.
  std::string home() const { return std::getenv("HOME"); }
  std::string key_file() const { return home() + "/.config/velmor/api_key"; }
  void put_identity(const std::string& text) const {
    std::filesystem::create_directories(home() + "/.config/velmor");
    std::ofstream(home() + "/.config/velmor/identity.json") << text;
  }
  // The fixture's settings with VELMOR_KEY holding `variable`, or unset.
  Settings with_key_variable(const std::optional<std::string>& variable) const {
    // Works on a copy, so the fixture's own settings stay as they were for the rest of the test.
    Settings settings = settings_;
    if (variable) return settings.set(Setting::ApiKey, *variable);
    return settings.unset(Setting::ApiKey);
  }
};

// Ed25519 signatures are deterministic, so with a fixed seed and clock the whole request body can
// be compared byte for byte, field order included.
TEST_F(ApiKeyTest, SignupSendsTheExactBodyAndSavesTheKey) {
  put_identity(key_file_text(7));
  auto key = agent_create_account(run_context(), std::nullopt);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "velmor_sk_cfd2aa0587613ac7564e2da25c96f55b");
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/api-keys");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"wallet":")" + std::string(kWallet) + R"(","signature":")" +
                std::string(kSignature) +
                R"(","message":"Sign to generate API key for 127.0.0.1\nTimestamp: 1700000000\n)"
                R"(Wallet: )" +
                std::string(kWallet) + R"(","label":"vmr-cli"})");
  // Compared whole, so a successful signup may print nothing beyond this line; the key itself is
  // left to the caller.
  EXPECT_EQ(err_.text, "vmr agent: creating an Velmor account (no form, no card).\n");
  EXPECT_EQ(testing::read_file(key_file()), *key + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home() + "/.config/velmor").c_str(), &st), 0);
  // Reads the key back through the ordinary lookup, which shows that the saved file is the one it
  // opens.
  EXPECT_EQ(load_api_key(settings_), *key);
}

// Each case scripts one reply and checks the returned error, a part of the printed text, and that
// no key file appears. The replies cover a refusal, failed requests, and keys that
// is_keepable_api_key turns down.
TEST_F(ApiKeyTest, SignupFailures) {
  const std::string prefix = "If you already have a key: vmr agent login velmor_sk_...\n";
  const std::string kUnkeepable =
      "vmr agent: 127.0.0.1 gave a key that is not printable ASCII without spaces; nothing was "
      "saved.\n";
  struct Case {
    const char* name;
    std::vector<testing::ScriptedReply> replies;
    std::string printed;
    Error error;
  };
  const std::string path = "/v1/api-keys";
  // The status alone does not settle the error: 429 with an "error" text is ServerError, 502 with
  // no body is EmptyResponse. The bad keys arrive in well-formed JSON with the default status, so
  // they get past post_signup and are stopped by the check after it.
  const std::vector<Case> cases = {
      {"a refusal",
       {{.method = "POST", .path = path, .status = 429, .body = R"({"error":"rate limited"})"}},
       "vmr agent: 127.0.0.1 refused the signup: rate limited\n  wallet: " + std::string(kWallet) +
           "\n  " + prefix,
       Error::ServerError},
      {"a reply of another shape",
       {{.method = "POST", .path = path, .body = R"({"ok":true})"}},
       "vmr agent: could not reach 127.0.0.1 (BadResponseShape).\n  wallet: " +
           std::string(kWallet) + "\n  Retry, or if you already have a key: vmr agent login " +
           "velmor_sk_...\n",
       Error::BadResponseShape},
      {"an empty reply",
       {{.method = "POST", .path = path, .status = 502}},
       "vmr agent: could not reach 127.0.0.1 (EmptyResponse).\n",
       Error::EmptyResponse},
      {"the service down",
       {{.method = "POST", .path = path, .drop = true}},
       "vmr agent: could not reach 127.0.0.1 (CurlFailed).\n",
       Error::CurlFailed},
      // A key the key file could not give back as it came is not kept.
      {"a key with a space inside",
       {{.method = "POST", .path = path, .body = R"({"key":"velmor_sk_ab cd"})"}},
       kUnkeepable,
       Error::BadResponseShape},
      {"a key with U+202E",
       {{.method = "POST", .path = path, .body = R"({"key":"velmor_sk_ab\u202ecd"})"}},
       kUnkeepable,
       Error::BadResponseShape},
      {"a key with U+00FF",
       {{.method = "POST", .path = path, .body = R"({"key":"velmor_sk_ab\u00ffcd"})"}},
       kUnkeepable,
       Error::BadResponseShape},
      {"a key with an escape",
       {{.method = "POST", .path = path, .body = R"({"key":"velmor_sk_ab\u001b[2Jcd"})"}},
       kUnkeepable,
       Error::BadResponseShape},
      {"an empty key",
       {{.method = "POST", .path = path, .body = R"({"key":""})"}},
       kUnkeepable,
       Error::BadResponseShape},
  };
  // Written once, because all the cases need a valid identity to get as far as the request.
  put_identity(key_file_text(7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    err_.text.clear();
    service_.script(c.replies);
    EXPECT_EQ(agent_create_account(run_context(), std::nullopt), fail(c.error));
    EXPECT_NE(err_.text.find(c.printed), std::string::npos) << err_.text;
    // The non-empty bad keys start with this text, so finding it would mean a refused key had been
    // printed.
    EXPECT_EQ(err_.text.find("velmor_sk_ab"), std::string::npos) << err_.text;
    EXPECT_FALSE(std::filesystem::exists(key_file()));
  }
}

// The stand-in checks the signature: one made by another key is refused.
TEST_F(ApiKeyTest, AForgedSignatureIsRefused) {
  const std::string message = signup_message("127.0.0.1", kNow, kWallet);
  std::array<uint8_t, 32> seed{};
  seed.fill(7);
  auto body = signup_body(*keypair_from_seed(seed), message);
  ASSERT_TRUE(body);
  // Confirms that the known signature is in the body; otherwise find would give npos below and
  // replace would throw.
  ASSERT_NE(body->find(kSignature), std::string::npos);
  // The same message signed by another key, in the wallet's name.
  seed.fill(9);
  const std::string message_bytes = message;
  auto forged = ed25519_sign(
      *keypair_from_seed(seed),
      std::span(reinterpret_cast<const uint8_t*>(message_bytes.data()), message_bytes.size()));
  ASSERT_TRUE(forged);
  // Both signatures are 128 hex digits, and the wallet and message stay as they were, so the
  // signature is all that can cause the refusal.
  body->replace(body->find(kSignature), kSignature.size(), hex_encode(forged->bytes));
  // Sent with curl_request directly, since agent_create_account signs its own body and offers no
  // way to swap the signature.
  CurlRequest request{.method = "POST", .url = service_.url() + "/v1/api-keys", .body = *body};
  auto reply = curl_request(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(reply->body, R"({"error":"invalid signature"})");
}

TEST_F(ApiKeyTest, IdentityFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    Error error;
  };
  // Each text breaks one rule. 256 takes the place of the first seed byte and is one past the
  // largest byte value; the tampered file keeps its seed, so the public key derived from it no
  // longer matches. The long file is 5,000 blanks before a valid key, so its length is the only
  // thing wrong.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, Error::FileNotFound},
      {"not JSON", "{oops", Error::InvalidKeyfile},
      {"negative numbers", "[-1]", Error::InvalidKeyfile},
      {"63 numbers", key_file_text(7, -1, 63), Error::InvalidKeyLength},
      {"a number 256", key_file_text(7, -1, 64, 256), Error::InvalidByteValue},
      {"a public key that does not match", key_file_text(7, 40), Error::PublicKeyMismatch},
      {"too long", std::string(5000, ' ') + key_file_text(7), Error::FileTooBig},
  };
  const std::string path = at("id.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so the case without one does not depend on its place in
    // the table.
    std::filesystem::remove(path);
    if (c.text) std::ofstream(path) << *c.text;
    // A relative name here and the full path further down cover both forms the function takes.
    auto kp = load_identity_keypair("id.json");
    ASSERT_FALSE(kp);
    EXPECT_EQ(kp.error(), c.error);
  }
  std::ofstream(path) << key_file_text(7);
  auto kp = load_identity_keypair(path);
  ASSERT_TRUE(kp);
  EXPECT_EQ(to_base58(kp->public_key), kWallet);
}

// Three ways to lack an identity: a named file that is bad, a default file that is absent, and no
// home folder to look in. The hint about the file format is printed just for the named file.
TEST_F(ApiKeyTest, ABadIdentityEndsTheSignupBeforeAnythingIsSent) {
  std::ofstream(at("bad.json")) << key_file_text(7, -1, 63);
  EXPECT_EQ(agent_create_account(run_context(), "bad.json"), fail(Error::InvalidKeyLength));
  EXPECT_EQ(err_.text,
            "vmr agent: cannot open an identity keypair (InvalidKeyLength).\n"
            "  --keypair bad.json must be a Solana keypair JSON ([64 ints]).\n");
  err_.text.clear();
  EXPECT_EQ(agent_create_account(run_context(), std::nullopt), fail(Error::FileNotFound));
  EXPECT_EQ(err_.text, "vmr agent: cannot open an identity keypair (FileNotFound).\n");
  {
    testing::ScopedEnv no_home("HOME", std::nullopt);
    err_.text.clear();
    EXPECT_EQ(agent_create_account(run_context(), std::nullopt), fail(Error::NoHome));
    EXPECT_EQ(err_.text, "vmr agent: cannot open an identity keypair (NoHome).\n");
  }
  // Checked after all three attempts, so one stray request from any of them fails the test.
  EXPECT_TRUE(service_.requests().empty());
}

// A key file that cannot be written: the key is still returned, and shown once to be saved.
TEST_F(ApiKeyTest, AKeyThatCannotBeSaved) {
  std::ofstream(at("id.json")) << key_file_text(7);
  // The save then ends in IsDir, while the identity comes from a file elsewhere and still loads.
  std::filesystem::create_directories(key_file());  // a folder where the file would go
  auto key = agent_create_account(run_context(), at("id.json"));
  ASSERT_TRUE(key);
  EXPECT_NE(err_.text.find("vmr agent: got a key but could not save it (IsDir). Save it "
                           "yourself:\n  export VELMOR_KEY=" +
                           *key + "\n"),
            std::string::npos)
      << err_.text;
}

// The one lookup: the variable when it holds a key, else the saved key file; only without
// either does the signup run.
TEST_F(ApiKeyTest, RequireKeyTakesTheVariableThenTheSavedKey) {
  put_identity(key_file_text(7));
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> file;
    std::string key;
  };
  // The first case sets both sources, to show that the variable wins; the other two leave it unset
  // or empty, and both must fall through to the file.
  const std::vector<Case> cases = {
      {"the variable", "velmor_sk_given", "velmor_sk_file\n", "velmor_sk_given"},
      {"the saved key", std::nullopt, "velmor_sk_file\n", "velmor_sk_file"},
      {"an empty variable reads the saved key", "", "velmor_sk_file\n", "velmor_sk_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings = with_key_variable(c.variable);
    // Creates the folder and the file through the real code; the next line then replaces the
    // content with the case's exact bytes.
    ASSERT_TRUE(save_api_key("x"));
    std::ofstream(key_file(), std::ios::trunc) << *c.file;
    EXPECT_EQ(agent_require_key(run_context(settings), std::nullopt), c.key);
  }
  // Holds for the whole table: a key that is found causes no request and no output.
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(err_.text, "");
  // With the file gone and no variable given, the signup is the one source left.
  std::filesystem::remove(key_file());
  auto created = agent_require_key(run_context(), std::nullopt);
  ASSERT_TRUE(created);
  // The notice is 30 characters with its line feed; the 31st, a "v", begins the signup's own line,
  // so the notice comes first and once.
  EXPECT_EQ(err_.text.substr(0, 31), "vmr agent: no Velmor key yet.\nv");
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(ApiKeyTest, LoadApiKey) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> file;
    std::optional<std::string> key;
  };
  // The 300-letter file shows the cap: 256 letters come back and the rest is dropped without an
  // error. A file of blanks counts as no key, the same as an empty or absent one.
  const std::vector<Case> cases = {
      {"the variable", "velmor_sk_env", "velmor_sk_file\n", "velmor_sk_env"},
      {"an empty variable reads the file", "", "velmor_sk_file\n", "velmor_sk_file"},
      {"trailing line feed", std::nullopt, "velmor_sk_file\n", "velmor_sk_file"},
      {"blanks around", std::nullopt, " \t velmor_sk_file \r\n\n", "velmor_sk_file"},
      {"an empty file", std::nullopt, "", std::nullopt},
      {"only blanks", std::nullopt, " \n", std::nullopt},
      {"no file", std::nullopt, std::nullopt, std::nullopt},
      {"the first 256 bytes", std::nullopt, std::string(300, 'k'), std::string(256, 'k')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case without a file needs this, as the cases before it leave one behind.
    std::filesystem::remove(key_file());
    if (c.file) {
      ASSERT_TRUE(save_api_key("x"));
      std::ofstream(key_file(), std::ios::trunc) << *c.file;
    }
    EXPECT_EQ(load_api_key(with_key_variable(c.variable)), c.key);
  }
  // Puts a good key file in place before HOME goes, so that the missing result below comes from
  // the lost folder and not from an absent key.
  std::ofstream(key_file(), std::ios::trunc) << "velmor_sk_file\n";
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(load_api_key(settings_), std::nullopt);
  // The variable is looked at before any path is built, so it works without a home folder.
  EXPECT_EQ(load_api_key(with_key_variable("velmor_sk_env")), "velmor_sk_env");
}

TEST_F(ApiKeyTest, SaveReplacesTheKeyFileOwnerOnly) {
  ASSERT_TRUE(save_api_key("velmor_sk_one"));
  ASSERT_TRUE(save_api_key("velmor_sk_two"));
  // The whole file is compared, so a second save that appended to the first would fail here.
  EXPECT_EQ(testing::read_file(key_file()), "velmor_sk_two\n");
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  // "k" passes the check on the key's characters, so the call gets as far as the folder and fails
  // there with NoHome.
  auto saved = save_api_key("k");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), Error::NoHome);
}

}  // namespace
}  // namespace vmr::agent
