#include "core/bip39_wordlist.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/crypto.hpp"
#include "core/hex.hpp"

namespace vmr {
namespace {

// The SHA-256 of the standard english.txt (words joined by "\n", with a final "\n").
constexpr std::string_view kStandardListDigest =
    "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";

TEST(Bip39Wordlist, IsTheStandardEnglishList) {
  EXPECT_EQ(kBip39English.front(), "abandon");
  EXPECT_EQ(kBip39English.back(), "zoo");
  EXPECT_TRUE(std::is_sorted(kBip39English.begin(), kBip39English.end()));
  EXPECT_EQ(std::adjacent_find(kBip39English.begin(), kBip39English.end()), kBip39English.end());
  std::string joined;
  for (std::string_view w : kBip39English) {
    EXPECT_GE(w.size(), 3u);
    EXPECT_LE(w.size(), kBip39MaxWordLen);
    joined.append(w).push_back('\n');
  }
  EXPECT_EQ(hex_encode(sha256(joined)), kStandardListDigest);

  // The compiled table and the data file it is generated from agree.
  std::ifstream in(std::string(VMR_SOURCE_DIR) + "/data/bip39/english.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(), joined);
}

}  // namespace
}  // namespace vmr
