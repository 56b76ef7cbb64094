// What the wallet store's tests share: a fixture with a fresh folder and a fixed clock, made-up
// entries, the comparison of two stores, and the file helpers the store's files are checked with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/seams.hpp"
#include "core/wallet_file.hpp"

namespace vmr::testing {

inline constexpr int64_t kWalletClockMs = 1'700'000'123'456;

// A fresh folder with "wallets.enc" as the store's path, and seams whose clock stands at
// kWalletClockMs for the operations that stamp new wallets; the save interruption is restored
// afterwards.
class WalletFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string path_;
  const Seams seams_{.clock = [] { return kWalletClockMs; }};
};

// An entry with made-up sealed bytes: enough for layout and limit tests, which never unseal.
WalletEntry fake_wallet_entry(size_t i, size_t label_len = 8, size_t group_len = 0,
                              size_t sealed_len = 95);

void expect_same_wallets(const WalletStore& a, const WalletStore& b);

// The error of a result, none on success (calling error() on a success is undefined).
template <class T>
std::optional<Error> error_of(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, std::span<const uint8_t> data);
void write_text(const std::string& path, std::string_view text);
// A typed recovery phrase and what importing it gives: the address of its first Solana account
// (m/44'/501'/0'/0'), derived outside this code base (Python's hashlib and hmac, OpenSSL's
// Ed25519), or the line that names the rule it fails.
struct PhraseImportRow {
  const char* label;
  std::string phrase;
  std::string address;  // empty: refused
  std::string rule;
};
// Valid phrases of 12 and 24 words, then a bad checksum, an unknown fifth word and 13 words.
std::vector<PhraseImportRow> phrase_import_rows();

// The names in `dir` but "." and "..", sorted.
std::vector<std::string> folder_names(const std::string& dir);
// The permission bits of `path`.
unsigned file_mode(const std::string& path);

}  // namespace vmr::testing
