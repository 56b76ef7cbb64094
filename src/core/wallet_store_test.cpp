#include "core/wallet_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "support/scoped_env.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::make_temp_dir;

constexpr std::string_view kPassword = "correct horse";
constexpr std::string_view kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kAddressA = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr std::string_view kPhraseB =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
constexpr int64_t kNowMs = 1'700'000'123'456;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  return {t.begin(), t.end()};
}
void write_file(const std::string& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
void write_text(const std::string& path, std::string_view text) {
  write_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}
unsigned file_mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// An entry with made-up sealed bytes: enough for layout and limit tests, which never unseal.
WalletEntry fake_entry(size_t i, size_t label_len = 8, size_t group_len = 0,
                       size_t sealed_len = 95) {
  WalletEntry e;
  e.created = 1'600'000'000 + static_cast<int64_t>(i);
  std::string id = std::to_string(i);  // keeps labels unique; label_len must be at least 2
  e.label = id + std::string(label_len - id.size(), static_cast<char>('a' + i % 26));
  e.pubkey.bytes.fill(static_cast<uint8_t>(i));
  e.sealed_seed.assign(sealed_len, static_cast<uint8_t>(0xA0 + i % 16));
  e.kind = static_cast<WalletKind>(i % 3);
  e.group = std::string(group_len, 'g');
  return e;
}

void expect_same_entries(const WalletStore& a, const WalletStore& b) {
  EXPECT_EQ(a.active, b.active);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const WalletEntry& x = a.entries[i];
    const WalletEntry& y = b.entries[i];
    EXPECT_EQ(x.created, y.created);
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.pubkey, y.pubkey);
    EXPECT_EQ(x.sealed_seed, y.sealed_seed);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.group, y.group);
  }
}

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

// The error of a result, none on success (calling error() on a success is undefined).
template <class T>
std::optional<Error> err(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

class WalletStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    path_ = dir_ + "/wallets.enc";
    set_clock_for_testing([] { return kNowMs; });
  }
  void TearDown() override {
    set_clock_for_testing({});
    set_wallet_save_interruption_for_testing(std::nullopt);
  }
  std::string dir_;
  std::string path_;
};

TEST_F(WalletStoreTest, RoundTripOfSeveralWallets) {
  std::string keyfile = dir_ + "/id.json";
  std::array<uint8_t, 32> seed{};
  seed.fill(5);
  auto kp = keypair_from_seed(seed);
  std::string json = "[";
  for (size_t i = 0; i < 64; ++i) json += (i ? "," : "") + std::to_string(kp->secret[i]);
  write_text(keyfile, json + "]");

  WalletStore store;
  auto created = create_wallet(store, "main", kPassword);
  ASSERT_TRUE(created.has_value());
  auto from_phrase = import_wallet_from_mnemonic(store, kPhraseA, "cold", kPassword);
  ASSERT_TRUE(from_phrase.has_value());
  auto from_file = import_wallet_from_file(store, keyfile, "cli key", kPassword);
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(*from_file, kp->public_key);
  store.entries[1].group = "savings";
  store.entries[2].group = std::string(32, 'x');
  store.active = 2;

  ASSERT_TRUE(save_wallet_store(store, path_, kPassword));
  EXPECT_EQ(file_mode(path_), 0600u);
  auto first_file = read_file(path_);
  auto loaded = load_wallet_store(path_, kPassword);
  ASSERT_TRUE(loaded.has_value());
  expect_same_entries(*loaded, store);
  EXPECT_EQ(loaded->entries[0].kind, WalletKind::Created);
  EXPECT_EQ(loaded->entries[1].kind, WalletKind::ImportedMnemonic);
  EXPECT_EQ(loaded->entries[2].kind, WalletKind::ImportedFile);
  EXPECT_EQ(loaded->entries[0].created, kNowMs / 1000);
  EXPECT_EQ(loaded->entries[0].sealed_seed.size(), 95u);

  // Every loaded wallet unseals to the seed of its stored public key.
  for (size_t i = 0; i < loaded->entries.size(); ++i) {
    SCOPED_TRACE(i);
    auto s = decrypt_wallet_seed(*loaded, i, kPassword);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(ed25519_public_from_seed(s->span()).value(), loaded->entries[i].pubkey);
  }
  EXPECT_EQ(decrypt_active_wallet_seed(*loaded, kPassword)->bytes, seed);

  // A second save of the same store seals afresh (new salt and nonce) and loads the same.
  ASSERT_TRUE(save_wallet_store(*loaded, path_, kPassword));
  EXPECT_NE(read_file(path_), first_file);
  expect_same_entries(load_wallet_store(path_, kPassword).value(), store);
}

TEST_F(WalletStoreTest, EmptyStoreIs74Bytes) {
  ASSERT_TRUE(save_wallet_store(WalletStore{}, path_, ""));  // the empty password is a password
  auto file = read_file(path_);
  ASSERT_EQ(file.size(), 74u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "VELMWALL");
  EXPECT_EQ(file[8], 1);
  EXPECT_EQ(file[9], 1);                       // blob version
  EXPECT_EQ(ByteReader(file).u16(9 + 45), 2);  // active and count
  auto loaded = load_wallet_store(path_, "");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->entries.empty());
  EXPECT_EQ(loaded->active, 0);
  EXPECT_EQ(err(load_wallet_store(path_, " ")), Error::WrongPassword);
}

TEST_F(WalletStoreTest, DamagedFilesAreRefused) {
  WalletStore store;
  store.entries.push_back(fake_entry(1));
  ASSERT_TRUE(save_wallet_store(store, path_, kPassword));
  const auto good = read_file(path_);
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
    write_file(path_, file);
    auto loaded = load_wallet_store(path_, c.password);
    if (c.want) {
      EXPECT_EQ(err(loaded), *c.want);
    } else {
      ASSERT_TRUE(loaded.has_value());
      expect_same_entries(*loaded, store);
    }
  }
  EXPECT_EQ(err(load_wallet_store(dir_ + "/absent.enc", kPassword)), Error::FileNotFound);
}

TEST_F(WalletStoreTest, PlaintextLayoutChecks) {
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
    write_file(path_, file_with_plaintext(c.plain(), kPassword));
    auto loaded = load_wallet_store(path_, kPassword);
    if (c.want) {
      EXPECT_EQ(err(loaded), *c.want);
    } else {
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->active, 7);
      ASSERT_EQ(loaded->entries.size(), c.entries);
      EXPECT_EQ(loaded->entries[0].label, "");
      EXPECT_EQ(loaded->entries[1].group, "");
      EXPECT_EQ(loaded->entries[1].kind, WalletKind::ImportedFile);
      EXPECT_EQ(err(decrypt_active_wallet_seed(*loaded, kPassword)), Error::InvalidIndex);
    }
  }
}

TEST_F(WalletStoreTest, Limits) {
  // 50 wallets with 32-byte labels and groups: the largest store the commands can build.
  WalletStore full;
  for (size_t i = 0; i < kMaxWallets; ++i) full.entries.push_back(fake_entry(i, 32, 32));
  full.active = 49;
  ASSERT_TRUE(save_wallet_store(full, path_, kPassword));
  expect_same_entries(load_wallet_store(path_, kPassword).value(), full);
  const auto saved = read_file(path_);

  struct Case {
    std::string name;
    std::function<void(WalletStore&)> change;
    Error want;
  };
  const Case cases[] = {
      {"51 wallets", [](auto& s) { s.entries.push_back(fake_entry(50)); }, Error::StoreFull},
      {"label of 33", [](auto& s) { s.entries[3].label += "x"; }, Error::InvalidData},
      {"group of 33", [](auto& s) { s.entries[3].group += "x"; }, Error::InvalidData},
      {"sealed seed of 257", [](auto& s) { s.entries[3].sealed_seed.resize(257); },
       Error::InvalidData},
      {"plaintext over 16384",
       [](auto& s) {
         for (auto& e : s.entries) e.sealed_seed.resize(kMaxSealedSeedLen);
       },
       Error::BufferTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalletStore s = full;
    c.change(s);
    EXPECT_EQ(err(save_wallet_store(s, path_, kPassword)), c.want);
    EXPECT_EQ(read_file(path_), saved);  // nothing written
  }

  // Adding to a full store is refused before anything else is looked at.
  EXPECT_EQ(err(import_wallet_from_mnemonic(full, "not a phrase", "", kPassword)),
            Error::StoreFull);
  EXPECT_EQ(err(create_wallet(full, "new", kPassword)), Error::StoreFull);
  EXPECT_EQ(full.entries.size(), kMaxWallets);
}

TEST_F(WalletStoreTest, AddingRefusals) {
  WalletStore store;
  ASSERT_TRUE(import_wallet_from_mnemonic(store, kPhraseA, std::string(32, 'a'), kPassword));
  EXPECT_EQ(to_base58(store.entries[0].pubkey), kAddressA);

  std::string keyfile = dir_ + "/k.json";
  std::array<uint8_t, 32> seed{};
  seed.fill(3);
  auto kp = keypair_from_seed(seed);
  auto numbers = [&](size_t count, std::optional<size_t> bump) {
    std::string t = "[";
    for (size_t i = 0; i < count; ++i) {
      unsigned v = kp->secret[i % 64];
      if (bump == i) v = (v + 1) % 256;
      t += (i ? ", " : "") + std::to_string(v);
    }
    return t + "]";
  };

  struct Case {
    std::string name;
    std::function<Result<Pubkey>(WalletStore&)> add;
    Error want;
  };
  const Case cases[] = {
      {"empty label",
       [](auto& s) { return import_wallet_from_mnemonic(s, kPhraseB, "", kPassword); },
       Error::InvalidLabel},
      {"label of 33",
       [](auto& s) {
         return import_wallet_from_mnemonic(s, kPhraseB, std::string(33, 'b'), kPassword);
       },
       Error::InvalidLabel},
      // The label is checked before the phrase.
      {"duplicate label",
       [](auto& s) {
         return import_wallet_from_mnemonic(s, "bad", std::string(32, 'a'), kPassword);
       },
       Error::DuplicateLabel},
      {"same phrase again",
       [](auto& s) { return import_wallet_from_mnemonic(s, kPhraseA, "again", kPassword); },
       Error::DuplicatePubkey},
      {"13 words",
       [](auto& s) {
         return import_wallet_from_mnemonic(s, std::string(kPhraseB) + " yellow", "b", kPassword);
       },
       Error::InvalidMnemonic},
      {"capital letter",
       [](auto& s) {
         return import_wallet_from_mnemonic(
             s, "Legal winner thank year wave sausage worth useful legal winner thank yellow", "b",
             kPassword);
       },
       Error::InvalidMnemonic},
      {"wrong checksum",
       [](auto& s) {
         return import_wallet_from_mnemonic(
             s, "legal winner thank year wave sausage worth useful legal winner thank year", "b",
             kPassword);
       },
       Error::InvalidMnemonic},
      {"missing key file",
       [this](auto& s) { return import_wallet_from_file(s, dir_ + "/nope", "f", kPassword); },
       Error::FileNotFound},
      {"63 numbers",
       [&](auto& s) {
         write_text(keyfile, numbers(63, std::nullopt));
         return import_wallet_from_file(s, keyfile, "f", kPassword);
       },
       Error::InvalidKeypair},
      {"public half of another key",
       [&](auto& s) {
         write_text(keyfile, numbers(64, 40));
         return import_wallet_from_file(s, keyfile, "f", kPassword);
       },
       Error::InvalidKeypair},
      {"a number above 255",
       [&](auto& s) {
         std::string t = numbers(64, std::nullopt);
         t.replace(1, t.find(',') - 1, "256");
         write_text(keyfile, t);
         return import_wallet_from_file(s, keyfile, "f", kPassword);
       },
       Error::InvalidKeypair},
      {"file of the phrase wallet",
       [&](auto& s) {
         auto d = decrypt_wallet_seed(s, 0, kPassword);
         auto k = keypair_from_seed(d->span());
         std::string t;
         for (uint8_t b : k->secret) t += std::to_string(b) + " ";
         write_text(keyfile, t);
         return import_wallet_from_file(s, keyfile, "f", kPassword);
       },
       Error::DuplicatePubkey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalletStore before = store;
    EXPECT_EQ(err(c.add(store)), c.want);
    expect_same_entries(store, before);  // a refusal changes nothing
  }

  // Later numbers of a key file are ignored; any non-digit separates.
  write_text(keyfile, numbers(64, std::nullopt) + " 999 -1");
  auto pub = import_wallet_from_file(store, keyfile, "file", kPassword);
  ASSERT_TRUE(pub.has_value());
  EXPECT_EQ(*pub, kp->public_key);
  EXPECT_EQ(store.entries.back().kind, WalletKind::ImportedFile);
  EXPECT_EQ(store.active, 0);
}

TEST_F(WalletStoreTest, CreatedWalletMatchesItsPhrase) {
  WalletStore store;
  auto a = create_wallet(store, "one", kPassword);
  ASSERT_TRUE(a.has_value());
  store.active = 0;
  auto b = create_wallet(store, "two", kPassword);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(b->index, 1u);
  EXPECT_EQ(store.active, 0);  // only the first wallet of a store becomes active
  EXPECT_NE(a->pubkey, b->pubkey);
  EXPECT_TRUE(mnemonic_checksum_ok(a->mnemonic));

  // The phrase shown to the user restores the same wallet.
  std::array<char, kMnemonicTextCapacity> text{};
  size_t len = join_mnemonic_words(a->mnemonic, text);
  WalletStore other;
  auto restored = import_wallet_from_mnemonic(other, std::string_view(text.data(), len), "r", "pw");
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(*restored, a->pubkey);

  auto seed = decrypt_wallet_seed(store, 1, kPassword);
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(keypair_from_seed(seed->span())->public_key, b->pubkey);
}

TEST_F(WalletStoreTest, UnsealingRefusals) {
  WalletStore store;
  EXPECT_EQ(err(decrypt_active_wallet_seed(store, kPassword)), Error::NoWallets);
  ASSERT_TRUE(import_wallet_from_mnemonic(store, kPhraseA, "a", kPassword));

  // A well-formed blob around 31 bytes instead of a seed.
  std::array<uint8_t, 32> salt{};
  std::array<uint8_t, 12> nonce{};
  std::array<uint8_t, 31> short_seed{};
  std::vector<uint8_t> blob31(31 + kSealedBlobOverhead);
  seal_wallet_blob(derive_wallet_key(kPassword, salt)->span(), short_seed, salt, nonce, blob31);

  struct Case {
    std::string name;
    std::function<void(WalletEntry&)> change;
    size_t index;
    std::string_view password;
    Error want;
  };
  const Case cases[] = {
      {"wrong password", [](auto&) {}, 0, "Correct horse", Error::DecryptionFailed},
      {"no such wallet", [](auto&) {}, 1, kPassword, Error::InvalidIndex},
      {"62 bytes", [](auto& e) { e.sealed_seed.resize(62); }, 0, kPassword, Error::InvalidBlob},
      {"blob version 2", [](auto& e) { e.sealed_seed[0] = 2; }, 0, kPassword, Error::InvalidBlob},
      {"altered ciphertext", [](auto& e) { e.sealed_seed[50] ^= 1; }, 0, kPassword,
       Error::DecryptionFailed},
      {"not a seed", [&](auto& e) { e.sealed_seed = blob31; }, 0, kPassword, Error::InvalidSeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalletStore s = store;
    c.change(s.entries[0]);
    EXPECT_EQ(err(decrypt_wallet_seed(s, c.index, c.password)), c.want);
  }
}

TEST_F(WalletStoreTest, InterruptedSaveKeepsTheOldStore) {
  WalletStore old_store;
  old_store.entries.push_back(fake_entry(1));
  ASSERT_TRUE(save_wallet_store(old_store, path_, kPassword));

  WalletStore new_store = old_store;
  new_store.entries.push_back(fake_entry(2));
  for (size_t cut : {size_t{0}, size_t{9}, size_t{100}}) {
    SCOPED_TRACE(cut);
    set_wallet_save_interruption_for_testing(cut);
    EXPECT_EQ(err(save_wallet_store(new_store, path_, kPassword)), Error::InputOutput);
    expect_same_entries(load_wallet_store(path_, kPassword).value(), old_store);
  }

  // The leftovers of the crashed saves do not stand in the way of the next save.
  set_wallet_save_interruption_for_testing(std::nullopt);
  ASSERT_TRUE(save_wallet_store(new_store, path_, kPassword));
  expect_same_entries(load_wallet_store(path_, kPassword).value(), new_store);
}

TEST_F(WalletStoreTest, FailedSaveLeavesNoTemporaryFile) {
  std::string target = dir_ + "/is-a-folder";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  EXPECT_FALSE(save_wallet_store(WalletStore{}, target, kPassword).has_value());
  EXPECT_EQ(dir_names(dir_), std::vector<std::string>{"is-a-folder"});

  // Missing folders on the way are created, private.
  std::string nested = dir_ + "/a/b/wallets.enc";
  ASSERT_TRUE(save_wallet_store(WalletStore{}, nested, kPassword));
  EXPECT_EQ(file_mode(dir_ + "/a/b"), 0700u);
  EXPECT_EQ(dir_names(dir_ + "/a/b"), std::vector<std::string>{"wallets.enc"});
}

// Sets XDG_CONFIG_HOME for the length of a scope.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& value) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(WalletStoreTest, DefaultLocationNeverHidesAnUnreadableStore) {
  ScopedConfigHome home(dir_ + "/cfg");
  std::string path = dir_ + "/cfg/velmor/wallets.enc";
  EXPECT_EQ(wallet_store_path().value(), path);

  // Only a missing store starts empty.
  auto empty = load_wallet_store_default(kPassword);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());

  WalletStore store;
  store.entries.push_back(fake_entry(4));
  ASSERT_TRUE(save_wallet_store_default(store, kPassword));
  EXPECT_EQ(file_mode(dir_ + "/cfg/velmor"), 0700u);
  EXPECT_EQ(file_mode(path), 0600u);
  expect_same_entries(load_wallet_store_default(kPassword).value(), store);

  EXPECT_EQ(err(load_wallet_store_default("guess")), Error::WrongPassword);
  auto file = read_file(path);
  file[20] ^= 1;
  write_file(path, file);
  EXPECT_EQ(err(load_wallet_store_default(kPassword)), Error::WrongPassword);

  if (::geteuid() != 0) {  // root reads any file
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(err(load_wallet_store_default(kPassword)), Error::FileNotFound);
  }
}

TEST_F(WalletStoreTest, ChangesTakeTurnsOnTheLock) {
  ScopedConfigHome home(dir_ + "/cfg");
  auto first = load_wallet_store_for_change(kPassword);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->lock.held());
  EXPECT_EQ(file_mode(dir_ + "/cfg/velmor/wallets.enc.lock"), 0600u);

  // A second changer waits, then gives up with the message, without loading anything.
  std::string printed;
  set_stderr_capture(&printed);
  auto second = load_wallet_store_for_change(kPassword, 100);
  set_stderr_capture(nullptr);
  EXPECT_EQ(err(second), Error::FileBusy);
  EXPECT_EQ(printed,
            "Error: another command is changing the wallet store; try again once it has "
            "finished\n");

  first->store.entries.push_back(fake_entry(4));
  ASSERT_TRUE(save_wallet_store_and_release(*first, kPassword));
  EXPECT_FALSE(first->lock.held());

  // Released by the save: the next changer gets in and sees the saved wallet.
  auto third = load_wallet_store_for_change(kPassword, 100);
  ASSERT_TRUE(third.has_value());
  expect_same_entries(third->store, first->store);

  // A failed load releases the lock as well.
  third->lock.release();
  EXPECT_EQ(err(load_wallet_store_for_change("guess", 100)), Error::WrongPassword);
  EXPECT_TRUE(load_wallet_store_for_change(kPassword, 100).has_value());
}

// A save killed between writing its temporary file and renaming it leaves that file behind. Only
// a command holding the lock may remove it (a save under way could own it), so the next change
// does; reading the store leaves the folder alone.
TEST_F(WalletStoreTest, LeftoversOfAKilledSaveGoWithTheNextChange) {
  ScopedConfigHome home(dir_ + "/cfg");
  const std::string folder = dir_ + "/cfg/velmor";
  WalletStore store;
  store.entries.push_back(fake_entry(1));
  ASSERT_TRUE(save_wallet_store_default(store, kPassword));
  for (int i = 0; i < 2; ++i) {
    set_wallet_save_interruption_for_testing(40);
    EXPECT_EQ(err(save_wallet_store_default(store, kPassword)), Error::InputOutput);
  }
  set_wallet_save_interruption_for_testing(std::nullopt);
  write_text(folder + "/wallets.enc.bak", "the user's own copy");
  const auto with_leftovers = dir_names(folder);
  ASSERT_EQ(with_leftovers.size(), 4u);  // the store, its copy and two leftovers
  EXPECT_TRUE(with_leftovers[2].starts_with("wallets.enc.tmp-"));
  EXPECT_TRUE(with_leftovers[3].starts_with("wallets.enc.tmp-"));

  ASSERT_TRUE(load_wallet_store_default(kPassword).has_value());
  EXPECT_EQ(dir_names(folder), with_leftovers);

  auto change = load_wallet_store_for_change(kPassword);
  ASSERT_TRUE(change.has_value());
  change->store.entries.push_back(fake_entry(2));
  ASSERT_TRUE(save_wallet_store_and_release(*change, kPassword));
  EXPECT_EQ(dir_names(folder),
            (std::vector<std::string>{"wallets.enc", "wallets.enc.bak", "wallets.enc.lock"}));
  expect_same_entries(load_wallet_store_default(kPassword).value(), change->store);
}

// A key file is opened as the keypair loader opens it: without waiting, and read only when it is
// a regular file. A FIFO without a writer would hold a plain open for ever; a device or a pipe
// (/dev/zero, /dev/stdin) is no key file.
TEST_F(WalletStoreTest, ImportRefusesWhatIsNotARegularFileAtOnce) {
  const std::string fifo = dir_ + "/id.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir_}) {
    SCOPED_TRACE(path);
    auto importing = std::async(std::launch::async, [&] {
      WalletStore s;
      return import_wallet_from_file(s, path, "f", kPassword);
    });
    if (importing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Release the blocked open so that the test can end.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      importing.wait();
      ADD_FAILURE() << "the import waited on " << path;
      continue;
    }
    EXPECT_EQ(err(importing.get()), Error::InvalidKeypair);
  }
}

TEST(WalletStoreMessages, SaveErrorText) {
  std::string err;
  set_stderr_capture(&err);
  print_wallet_save_error(Error::AccessDenied);
  set_stderr_capture(nullptr);
  EXPECT_EQ(err, "Error saving wallet store: error.AccessDenied\n");
}

TEST(WalletStoreOrder, ByBase58Text) {
  const char* texts[] = {
      "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
      "SysvarRent111111111111111111111111111111111",
      "11111111111111111111111111111111",
      "So11111111111111111111111111111111111111112",
      "11111111111111111111111111111112",
  };
  std::vector<WalletEntry> entries;
  for (const char* t : texts) {
    WalletEntry e;
    e.pubkey = pubkey_from_base58(t).value();
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(), compare_wallet_addresses);
  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(to_base58(e.pubkey));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "11111111111111111111111111111111",
                     "11111111111111111111111111111112",
                     "So11111111111111111111111111111111111111112",
                     "SysvarRent111111111111111111111111111111111",
                     "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
                 }));
}

TEST(WalletPassword, GivenThenVariableThenEmpty) {
  {
    testing::ScopedEnv unset("VELMOR_WALLET_PASSWORD", std::nullopt);
    EXPECT_EQ(wallet_password(std::nullopt), "");
    EXPECT_EQ(wallet_password("typed"), "typed");
  }
  testing::ScopedEnv set("VELMOR_WALLET_PASSWORD", "from-env");
  EXPECT_EQ(wallet_password(std::nullopt), "from-env");
  EXPECT_EQ(wallet_password("typed"), "typed");
  EXPECT_EQ(wallet_password(""), "");  // an explicit empty password wins too
}

}  // namespace
}  // namespace vmr
