/*
 * Pins down how load_keypair_file and default_keypair_path behave at their edges: which files
 * load, which error wins when a file has two faults, and what reaches standard error. The fixture
 * gives each test a folder of its own; a test writes a file there, passes its path to load, and
 * compares the result with the captured text. Key material comes from a published Ed25519 test
 * vector or from a seed of 255s, while the refused texts range from broken JSON to that vector
 * with an element changed. The capture of standard error is shared state, which load switches on
 * and off around each call.
 */
#include "core/keypair_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "support/scoped_env.hpp"
#include "support/unprivileged.hpp"

namespace vmr {
namespace {

// RFC 8032, section 7.1, test 1.
constexpr std::array<uint8_t, 32> kSeed = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
// The public key that belongs to kSeed; the loader derives it again from the seed, so changing one
// array without the other turns the good files into PublicKeyMismatch.
constexpr std::array<uint8_t, 32> kPublic = {
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

// Seed first, then public key, the order the loader checks. The elements are int rather than bytes
// so that tests can put values such as 256 or 300 in the list.
std::vector<int> good_bytes() {
  std::vector<int> v(kSeed.begin(), kSeed.end());
  v.insert(v.end(), kPublic.begin(), kPublic.end());
  return v;
}

// Writes the list as JSON with `sep` between elements but not after the last: {1, 2} gives
// "[1,2]". An empty list gives "[]".
std::string json_array(const std::vector<int>& v, std::string_view sep = ",") {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += sep;
    s += std::to_string(v[i]);
  }
  return s + "]";
}

// Owns a temporary folder for the length of one test, so files of the same name in different tests
// never meet.
class KeypairFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vmr-keypair-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before a load opens it. Writing the same name again replaces the content, which the
    // loop over bad files relies on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Loads `path`, returning the result and what reached standard error.
  std::pair<Result<Keypair>, std::string> load(const std::string& path) {
    std::string captured;
    // The capture holds a pointer to a local string, so it must be taken off again before this
    // function returns.
    set_stderr_capture(&captured);
    auto r = load_keypair_file(path);
    set_stderr_capture(nullptr);
    return {std::move(r), captured};
  }

  std::string dir_;
};

TEST_F(KeypairFileTest, LoadsAFileOfTheSolanaTools) {
  // The second text puts white space in every place the parser skips it. It writes its own "[ ",
  // so substr(1) drops the bracket that json_array put in front.
  const std::string files[] = {
      json_array(good_bytes()),
      " \n\t[ " + json_array(good_bytes(), " ,\r\n ").substr(1) + " \n",
  };
  for (const auto& content : files) {
    SCOPED_TRACE(content);
    auto [kp, err] = load(write("id.json", content));
    ASSERT_TRUE(kp.has_value()) << error_name(kp.error());
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::equal(kPublic.begin(), kPublic.end(), kp->public_key.bytes.begin()));
    EXPECT_TRUE(std::equal(kSeed.begin(), kSeed.end(), kp->secret.begin()));
    EXPECT_TRUE(std::equal(kPublic.begin(), kPublic.end(), kp->secret.begin() + 32));
  }
}

// 255 is the largest element allowed. A seed made only of 255s has no known public half in the
// vector, so it is derived here; a made-up half would end in PublicKeyMismatch.
TEST_F(KeypairFileTest, ByteValue255IsAccepted) {
  std::array<uint8_t, 32> seed;
  seed.fill(0xFF);
  auto pub = ed25519_public_from_seed(seed);
  ASSERT_TRUE(pub.has_value());
  std::vector<int> bytes(32, 255);
  bytes.insert(bytes.end(), pub->bytes.begin(), pub->bytes.end());
  auto [kp, err] = load(write("ff.json", json_array(bytes)));
  ASSERT_TRUE(kp.has_value());
  EXPECT_EQ(kp->public_key, *pub);
}

// White space after the array is valid, so padding with blanks changes the size and nothing else.
// At 4096 bytes the file loads; one more blank fills the loader's 4097-byte buffer and gives
// FileTooBig before any parsing.
TEST_F(KeypairFileTest, SizeLimitIs4096Bytes) {
  std::string body = json_array(good_bytes());
  const std::string exact = body + std::string(kKeypairFileMaxBytes - body.size(), ' ');
  ASSERT_EQ(exact.size(), 4096u);
  auto [ok, e1] = load(write("exact.json", exact));
  EXPECT_TRUE(ok.has_value());
  auto [big, e2] = load(write("big.json", exact + " "));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), Error::FileTooBig);
  EXPECT_EQ(e2, "");
}

struct BadFileCase {
  const char* name;
  std::string content;
  Error error;
};

// Files with two faults show which check comes first: syntax, then element count, then byte range,
// then the public half.
TEST_F(KeypairFileTest, RefusesMalformedFilesInTheFixedOrderOfChecks) {
  std::vector<int> bad_pub = good_bytes();
  // Element 40 is byte 8 of the public half. Flipping its lowest bit turns 213 into 212, still a
  // valid byte, so only the comparison with the derived key can fail.
  bad_pub[40] ^= 1;
  std::vector<int> bad_pub_and_300 = bad_pub;
  // Element 10 lies in the seed. The range check runs before any key is derived, so
  // InvalidByteValue wins over the wrong public half.
  bad_pub_and_300[10] = 300;
  std::vector<int> with_256 = good_bytes();
  with_256[63] = 256;
  std::vector<int> sixty_five = good_bytes();
  // The 65th element is out of range too, but the count is checked first, so the answer is
  // InvalidKeyLength.
  sixty_five.push_back(300);
  std::vector<int> sixty_three = good_bytes();
  sixty_three.pop_back();
  const std::string good = json_array(good_bytes());

  // Two neighbouring numbers mark the parser's limit: 18446744073709551615 is 2^64 - 1 and still
  // parses, so it fails later as a byte value, while one more overflows and is InvalidJsonFormat.
  const BadFileCase cases[] = {
      {"empty file", "", Error::InvalidJsonFormat},
      {"object", "{\"key\": 1}", Error::InvalidJsonFormat},
      {"cut after two elements", "[1, 2", Error::InvalidJsonFormat},
      {"cut after a comma", "[1, 2,", Error::InvalidJsonFormat},
      {"trailing comma", "[1, 2,]", Error::InvalidJsonFormat},
      {"trailing letter", good + "x", Error::InvalidJsonFormat},
      {"negative element", "[-1]", Error::InvalidJsonFormat},
      {"fraction", "[7.0]", Error::InvalidJsonFormat},
      {"exponent", "[1e2]", Error::InvalidJsonFormat},
      {"leading zero", "[01]", Error::InvalidJsonFormat},
      {"string element", "[\"1\"]", Error::InvalidJsonFormat},
      {"beyond 64 bits", "[18446744073709551616]", Error::InvalidJsonFormat},
      {"two arrays", "[][]", Error::InvalidJsonFormat},
      {"empty array", "[]", Error::InvalidKeyLength},
      {"63 elements", json_array(sixty_three), Error::InvalidKeyLength},
      {"65 elements with a 300", json_array(sixty_five), Error::InvalidKeyLength},
      {"64 elements, huge value",
       "[18446744073709551615," + json_array(std::vector<int>(63, 1)).substr(1),
       Error::InvalidByteValue},
      {"element 256", json_array(with_256), Error::InvalidByteValue},
      {"wrong public half and a 300", json_array(bad_pub_and_300), Error::InvalidByteValue},
      {"public half of another key", json_array(bad_pub), Error::PublicKeyMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kp, err] = load(write("bad.json", c.content));
    ASSERT_FALSE(kp.has_value());
    EXPECT_EQ(kp.error(), c.error);
    EXPECT_EQ(err, "");  // only an open failure prints
  }
}

TEST_F(KeypairFileTest, AMissingFilePrintsTheOpenErrorAndReturnsFileNotFound) {
  const std::string missing = dir_ + "/missing.json";
  auto [kp, err] = load(missing);
  ASSERT_FALSE(kp.has_value());
  EXPECT_EQ(kp.error(), Error::FileNotFound);
  EXPECT_EQ(err, "Error opening keypair file '" + missing + "': error.FileNotFound\n");
}

// Root opens any file, so the load runs as an unprivileged user.
TEST_F(KeypairFileTest, AFileThatMayNotBeOpenedNamesTheOpenError) {
  const std::string locked = write("locked.json", json_array(good_bytes()));
  // mkdtemp makes the folder with mode 0700. Opening it to other users lets the unprivileged one
  // reach the file, so that the refusal comes from the file's own mode 0.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const auto said = testing::run_unprivileged([&] {
    auto [kp, err] = load(locked);
    if (kp) return std::string("loaded");
    return std::string(error_name(kp.error())) + " " + err;
  });
  if (!said)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  // The two names differ on purpose: the printed line carries the open's own error, while the
  // caller gets FileNotFound for every failed open.
  EXPECT_EQ(*said,
            "FileNotFound Error opening keypair file '" + locked + "': error.AccessDenied\n");
}

TEST_F(KeypairFileTest, ADirectoryIsAReadErrorAndPrintsNothing) {
  auto [kp, err] = load(dir_);
  ASSERT_FALSE(kp.has_value());
  EXPECT_EQ(kp.error(), Error::IsDir);
  EXPECT_EQ(err, "");
}

// A FIFO without a writer would hold a plain open (and a device could feed a read forever): files
// that are not regular are refused at once, before anything is read.
TEST_F(KeypairFileTest, APipeOrDeviceIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/id.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // Runs on another thread so that a load that blocks shows up as a timeout and not as a hung
    // test.
    auto loading = std::async(std::launch::async, [&] { return load(path); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Release the blocked open so that the test can end.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      // The thread uses `path` and the fixture by reference, so it has to finish before FAIL
      // leaves the test.
      loading.wait();
      FAIL() << "the load waited on " << path;
    }
    auto [kp, err] = loading.get();
    ASSERT_FALSE(kp.has_value());
    EXPECT_EQ(kp.error(), Error::InvalidKeypair);
    EXPECT_EQ(err, "Error opening keypair file '" + path + "': not a regular file\n");
  }
}

// A symbolic link to a key file is the file it names.
TEST_F(KeypairFileTest, ALinkToARegularFileLoads) {
  const std::string target = write("id.json", json_array(good_bytes()));
  const std::string link = dir_ + "/link.json";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto [kp, err] = load(link);
  ASSERT_TRUE(kp.has_value()) << err;
  EXPECT_TRUE(std::equal(kPublic.begin(), kPublic.end(), kp->public_key.bytes.begin()));
}

// The default key file lies under HOME; without a HOME there is none, never a path read from the
// working directory.
TEST(DefaultKeypairPath, UnderHomeOrNone) {
  {
    testing::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(default_keypair_path(), "/home/someone/.config/solana/id.json");
  }
  {
    testing::ScopedEnv home("HOME", "");
    EXPECT_EQ(default_keypair_path(), std::nullopt);
  }
  // Here HOME is unset, a case getenv reports as null, unlike the empty string above.
  testing::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(default_keypair_path(), std::nullopt);
}

}  // namespace
}  // namespace vmr
