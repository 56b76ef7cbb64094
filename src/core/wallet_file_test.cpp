// The store's file: its layout byte for byte, the refusals of a damaged or foreign file, the
// limits of a save, and saves that fail or are cut short without harming the store on disk.
#include "core/wallet_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/little_endian.hpp"
#include "core/wallet_store.hpp"
#include "support/wallet_fixtures.hpp"

namespace vmr {
namespace {

using vmr::testing::error_of;
using vmr::testing::expect_same_wallets;
using vmr::testing::fake_wallet_entry;
using vmr::testing::file_mode;
using vmr::testing::folder_names;
using vmr::testing::read_bytes;
using vmr::testing::WalletFixture;
using vmr::testing::write_bytes;

constexpr std::string_view kPassword = "correct horse";

// A store file sealed around a hand-made plaintext, for the layout checks of the loader.
std::vector<uint8_t> file_with_plaintext(std::span<const uint8_t> plain, std::string_view pw) {
  std::array<uint8_t, 32> salt{};
  std::array<uint8_t, 12> nonce{};
  salt[0] = 9;
  auto key = derive_wallet_key(pw, salt);
  std::vector<uint8_t> file = {'V', 'E', 'L', 'M', 'W', 'A', 'L', 'L', 1};
  file.resize(9 + plain.size() + kSealedBlobOverhead);
  EXPECT_EQ(seal_wallet_blob(key->span(), plain, salt, nonce, std::span(file).subspan(9)),
            plain.size() + kSealedBlobOverhead);
  return file;
}

// Plaintext of one entry in the file layout.
void put_entry(std::vector<uint8_t>& p, uint8_t label_len, uint8_t kind, uint8_t has_group,
               uint8_t group_len) {
  put_u8(p, label_len);
  p.insert(p.end(), label_len, 'L');
  p.insert(p.end(), 32, 7);
  put_u16(p, 95);
  p.insert(p.end(), 95, 1);
  put_u8(p, kind);
  put_u64(p, 42);
  put_u8(p, has_group);
  if (has_group == 1) {
    put_u8(p, group_len);
    p.insert(p.end(), group_len, 'G');
  }
}

class WalletFileTest : public WalletFixture {};

TEST_F(WalletFileTest, EmptyStoreIs74Bytes) {
  ASSERT_TRUE(save_wallet_store(WalletStore{}, path_, ""));  // the empty password is a password
  auto file = read_bytes(path_);
  ASSERT_EQ(file.size(), 74u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "VELMWALL");
  EXPECT_EQ(file[8], 1);
  EXPECT_EQ(file[9], 1);                       // blob version
  EXPECT_EQ(ByteReader(file).u16(9 + 45), 2);  // active and count
  auto loaded = load_wallet_store(path_, "");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->entries.empty());
  EXPECT_EQ(loaded->active, 0);
  EXPECT_EQ(error_of(load_wallet_store(path_, " ")), Error::WrongPassword);
}

TEST_F(WalletFileTest, DamagedFilesAreRefused) {
  WalletStore store;
  store.entries.push_back(fake_wallet_entry(1));
  ASSERT_TRUE(save_wallet_store(store, path_, kPassword));
  const auto good = read_bytes(path_);
  const size_t n = good.size() - 9 - kSealedBlobOverhead;  // plaintext length

  struct Case {
    std::string name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string_view password;
    std::optional<Error> want;  // none: loads
  };
  const Case cases[] = {
      {"intact", [](auto&) {}, kPassword, std::nullopt},
      {"wrong password", [](auto&) {}, "correct horsE", Error::WrongPassword},
      // The length in the header must match the file exactly: a cut or a tail is damage, told
      // apart from a wrong password before anything is decrypted.
      {"bytes after the tag", [](auto& f) { f.push_back(0); }, kPassword, Error::StoreDamaged},
      {"a second copy appended", [&good](auto& f) { f.insert(f.end(), good.begin(), good.end()); },
       kPassword, Error::StoreDamaged},
      {"one byte short", [](auto& f) { f.pop_back(); }, kPassword, Error::StoreDamaged},
      {"cut in the ciphertext", [n](auto& f) { f.resize(9 + 47 + n / 2); }, kPassword,
       Error::StoreDamaged},
      {"cut short, wrong password too", [](auto& f) { f.pop_back(); }, "guess",
       Error::StoreDamaged},
      {"only header and 62 blob bytes", [](auto& f) { f.resize(9 + 62); }, kPassword,
       Error::InvalidFormat},
      {"8 bytes", [](auto& f) { f.resize(8); }, kPassword, Error::InvalidFormat},
      {"empty", [](auto& f) { f.clear(); }, kPassword, Error::InvalidFormat},
      {"magic", [](auto& f) { f[0] = 'v'; }, kPassword, Error::InvalidFormat},
      {"file version 2", [](auto& f) { f[8] = 2; }, kPassword, Error::UnsupportedVersion},
      {"blob version 2", [](auto& f) { f[9] = 2; }, kPassword, Error::InvalidFormat},
      {"length field", [](auto& f) { f[9 + 45] ^= 1; }, kPassword, Error::StoreDamaged},
      {"length field, high byte", [](auto& f) { f[9 + 46] ^= 0x40; }, kPassword,
       Error::StoreDamaged},
      // A whole file whose header says more than a store may hold.
      {"plaintext over 16384",
       [](auto& f) {
         f.resize(9 + kMaxStorePlaintext + 1 + kSealedBlobOverhead);
         const size_t big = kMaxStorePlaintext + 1;
         f[9 + 45] = static_cast<uint8_t>(big);
         f[9 + 46] = static_cast<uint8_t>(big >> 8);
       },
       kPassword, Error::StoreDamaged},
      // Over a well-formed file the cipher cannot tell a changed byte from a wrong password.
      {"salt", [](auto& f) { f[9 + 1] ^= 1; }, kPassword, Error::WrongPassword},
      {"nonce", [](auto& f) { f[9 + 33] ^= 1; }, kPassword, Error::WrongPassword},
      {"ciphertext", [n](auto& f) { f[9 + 47 + n / 2] ^= 0x80; }, kPassword, Error::WrongPassword},
      {"tag", [](auto& f) { f.back() ^= 1; }, kPassword, Error::WrongPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = good;
    c.damage(file);
    write_bytes(path_, file);
    auto loaded = load_wallet_store(path_, c.password);
    if (c.want) {
      EXPECT_EQ(error_of(loaded), *c.want);
    } else {
      ASSERT_TRUE(loaded.has_value());
      expect_same_wallets(*loaded, store);
    }
  }
  EXPECT_EQ(error_of(load_wallet_store(dir_ + "/absent.enc", kPassword)), Error::FileNotFound);
}

TEST_F(WalletFileTest, PlaintextLayoutChecks) {
  struct Case {
    std::string name;
    std::function<std::vector<uint8_t>()> plain;
    std::optional<Error> want;
    size_t entries = 0;
  };
  const Case cases[] = {
      {"one byte", [] { return std::vector<uint8_t>{0}; }, Error::InvalidData},
      {"count 51",
       [] {
         std::vector<uint8_t> p = {0, 51};
         for (int i = 0; i < 51; ++i) put_entry(p, 1, 0, 0, 0);
         return p;
       },
       Error::InvalidData},
      {"label of 33",
       [] {
         std::vector<uint8_t> p = {0, 1};
         put_entry(p, 33, 0, 0, 0);
         return p;
       },
       Error::InvalidData},
      {"kind 3",
       [] {
         std::vector<uint8_t> p = {0, 1};
         put_entry(p, 4, 3, 0, 0);
         return p;
       },
       Error::InvalidData},
      {"group of 33",
       [] {
         std::vector<uint8_t> p = {0, 1};
         put_entry(p, 4, 0, 1, 33);
         return p;
       },
       Error::InvalidData},
      {"entry cut short",
       [] {
         std::vector<uint8_t> p = {0, 1};
         put_entry(p, 4, 0, 0, 0);
         p.pop_back();
         return p;
       },
       Error::InvalidData},
      {"count says 2, one entry",
       [] {
         std::vector<uint8_t> p = {0, 2};
         put_entry(p, 4, 0, 0, 0);
         return p;
       },
       Error::InvalidData},
      // Accepted: an empty label, a has-group byte other than 1 (no group), an active index past
      // the end, and bytes after the last entry.
      {"lenient",
       [] {
         std::vector<uint8_t> p = {7, 2};
         put_entry(p, 0, 2, 0, 0);
         put_entry(p, 32, 1, 2, 0);
         p.push_back(0xEE);
         return p;
       },
       std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path_, file_with_plaintext(c.plain(), kPassword));
    auto loaded = load_wallet_store(path_, kPassword);
    if (c.want) {
      EXPECT_EQ(error_of(loaded), *c.want);
    } else {
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->active, 7);
      ASSERT_EQ(loaded->entries.size(), c.entries);
      EXPECT_EQ(loaded->entries[0].label, "");
      EXPECT_EQ(loaded->entries[1].group, "");
      EXPECT_EQ(loaded->entries[1].kind, WalletKind::ImportedFile);
      EXPECT_EQ(error_of(decrypt_active_wallet_seed(*loaded, kPassword)), Error::InvalidIndex);
    }
  }
}

TEST_F(WalletFileTest, InterruptedSaveKeepsTheOldStore) {
  WalletStore old_store;
  old_store.entries.push_back(fake_wallet_entry(1));
  ASSERT_TRUE(save_wallet_store(old_store, path_, kPassword));

  WalletStore new_store = old_store;
  new_store.entries.push_back(fake_wallet_entry(2));
  for (size_t cut : {size_t{0}, size_t{9}, size_t{100}}) {
    SCOPED_TRACE(cut);
    set_wallet_save_interruption_for_testing(cut);
    EXPECT_EQ(error_of(save_wallet_store(new_store, path_, kPassword)), Error::InputOutput);
    expect_same_wallets(load_wallet_store(path_, kPassword).value(), old_store);
  }

  // The leftovers of the crashed saves do not stand in the way of the next save.
  set_wallet_save_interruption_for_testing(std::nullopt);
  ASSERT_TRUE(save_wallet_store(new_store, path_, kPassword));
  expect_same_wallets(load_wallet_store(path_, kPassword).value(), new_store);
}

TEST_F(WalletFileTest, FailedSaveLeavesNoTemporaryFile) {
  std::string target = dir_ + "/is-a-folder";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  EXPECT_FALSE(save_wallet_store(WalletStore{}, target, kPassword).has_value());
  EXPECT_EQ(folder_names(dir_), std::vector<std::string>{"is-a-folder"});

  // Missing folders on the way are created, private.
  std::string nested = dir_ + "/a/b/wallets.enc";
  ASSERT_TRUE(save_wallet_store(WalletStore{}, nested, kPassword));
  EXPECT_EQ(file_mode(dir_ + "/a/b"), 0700u);
  EXPECT_EQ(folder_names(dir_ + "/a/b"), std::vector<std::string>{"wallets.enc"});
}

}  // namespace
}  // namespace vmr
