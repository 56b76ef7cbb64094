/*
 * Checks the wallet store against real files: what is added, saved and loaded must come back the
 * same, and each refusal must leave the store or file as it was. The early tests hand an explicit
 * path to save_wallet_store and load_wallet_store, while the later ones redirect XDG_CONFIG_HOME
 * so that the default path, the lock and the messages take part. Most refusals are tables of one
 * change and one expected error, run against a good store. Standard error is captured through a
 * pointer to a local string, so each capture has to be ended before that string goes away. The
 * last tests need no folder: they cover the listing order, the save message and the settings.
 */
#include "core/wallet_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "support/scoped_env.hpp"
#include "support/unprivileged.hpp"
#include "support/wallet_fixtures.hpp"

namespace vmr {
namespace {

using vmr::testing::error_of;
using vmr::testing::expect_same_wallets;
using vmr::testing::fake_wallet_entry;
using vmr::testing::file_mode;
using vmr::testing::folder_names;
using vmr::testing::kWalletClockMs;
using vmr::testing::read_bytes;
using vmr::testing::WalletFixture;
using vmr::testing::write_bytes;
using vmr::testing::write_text;

constexpr std::string_view kStorePassword = "correct horse";
constexpr std::string_view kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The address that kPhraseA must give. Comparing against a fixed text catches a change of the
// derivation path or of the seed step, which a round trip through the same code would not show.
constexpr std::string_view kAddressA = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr std::string_view kPhraseB =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
// Milliseconds, while an entry's creation time is in whole seconds, hence the division by 1000
// where the two are compared.
constexpr int64_t kNowMs = kWalletClockMs;

class WalletStoreTest : public WalletFixture {};

TEST_F(WalletStoreTest, RoundTripOfSeveralWallets) {
  std::string keyfile = dir_ + "/id.json";
  std::array<uint8_t, 32> seed{};
  seed.fill(5);
  auto kp = keypair_from_seed(seed);
  std::string json = "[";
  // The 64 numbers are the 32 seed bytes followed by the 32 bytes of the public key. The separator
  // goes before each number but the first.
  for (size_t i = 0; i < 64; ++i) json += (i ? "," : "") + std::to_string(kp->secret[i]);
  write_text(keyfile, json + "]");

  WalletStore store;
  auto created = create_wallet(store, "main", kStorePassword, seams_);
  ASSERT_TRUE(created.has_value());
  auto from_phrase = import_wallet_from_mnemonic(store, kPhraseA, "cold", kStorePassword, seams_);
  ASSERT_TRUE(from_phrase.has_value());
  auto from_file = import_wallet_from_file(store, keyfile, "cli key", kStorePassword, seams_);
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(*from_file, kp->public_key);
  store.entries[1].group = "savings";
  // 32 bytes is the longest group a save accepts; 33 is refused in the Limits test.
  store.entries[2].group = std::string(32, 'x');
  // Makes the imported key file the active wallet, so a loader that fell back to the first entry
  // would be noticed.
  store.active = 2;

  ASSERT_TRUE(save_wallet_store(store, path_, kStorePassword));
  EXPECT_EQ(file_mode(path_), 0600u);
  auto first_file = read_bytes(path_);
  auto loaded = load_wallet_store(path_, kStorePassword);
  ASSERT_TRUE(loaded.has_value());
  expect_same_wallets(*loaded, store);
  EXPECT_EQ(loaded->entries[0].kind, WalletKind::Created);
  EXPECT_EQ(loaded->entries[1].kind, WalletKind::ImportedMnemonic);
  EXPECT_EQ(loaded->entries[2].kind, WalletKind::ImportedFile);
  // Every way of adding stamps the entry with the time of the seams it was given.
  for (const WalletEntry& e : loaded->entries) EXPECT_EQ(e.created, kNowMs / 1000);
  // 95 is the 32-byte seed plus 63 bytes of envelope, which is why unsealing refuses 62 bytes or
  // fewer: nothing could be left for a plaintext.
  EXPECT_EQ(loaded->entries[0].sealed_seed.size(), 95u);

  // Every loaded wallet unseals to the seed of its stored public key.
  for (size_t i = 0; i < loaded->entries.size(); ++i) {
    SCOPED_TRACE(i);
    auto s = decrypt_wallet_seed(*loaded, i, kStorePassword);
    ASSERT_TRUE(s.has_value());
    // Deriving the public key again ties each sealed seed to its own entry; seeds swapped between
    // entries would still decrypt, but fail here.
    EXPECT_EQ(ed25519_public_from_seed(s->span()).value(), loaded->entries[i].pubkey);
  }
  // Entry 2 is active and came from the key file, so the result must be the very seed of fives the
  // test started with.
  EXPECT_EQ(decrypt_active_wallet_seed(*loaded, kStorePassword)->bytes, seed);

  // A second save of the same store seals afresh (new salt and nonce) and loads the same.
  ASSERT_TRUE(save_wallet_store(*loaded, path_, kStorePassword));
  EXPECT_NE(read_bytes(path_), first_file);
  expect_same_wallets(load_wallet_store(path_, kStorePassword).value(), store);
}

TEST_F(WalletStoreTest, Limits) {
  // 50 wallets with 32-byte labels and groups: the largest store the commands can build.
  WalletStore full;
  for (size_t i = 0; i < kMaxWallets; ++i) full.entries.push_back(fake_wallet_entry(i, 32, 32));
  // 49 is the last valid index of 50 entries, the upper edge for the active wallet.
  full.active = 49;
  ASSERT_TRUE(save_wallet_store(full, path_, kStorePassword));
  expect_same_wallets(load_wallet_store(path_, kStorePassword).value(), full);
  // The bytes of the good file are the baseline: a refused save must leave them exactly so, which
  // also rules out a new sealing of the same wallets, since that would change the salt and nonce.
  const auto saved = read_bytes(path_);

  struct Case {
    std::string name;
    std::function<void(WalletStore&)> change;
    Error want;
  };
  const Case cases[] = {
      {"51 wallets", [](auto& s) { s.entries.push_back(fake_wallet_entry(50)); }, Error::StoreFull},
      {"label of 33", [](auto& s) { s.entries[3].label += "x"; }, Error::InvalidData},
      {"group of 33", [](auto& s) { s.entries[3].group += "x"; }, Error::InvalidData},
      {"sealed seed of 257", [](auto& s) { s.entries[3].sealed_seed.resize(257); },
       Error::InvalidData},
      {"plaintext over 16384",
       [](auto& s) {
         // Each seed is at its own permitted length, so no single field is at fault and the total
         // is what fails. With 256 as the limit just under the refused 257, 50 entries of 256
         // sealed bytes, 32 of key, 32 of label and 32 of group make 17600 bytes, over 16384.
         for (auto& e : s.entries) e.sealed_seed.resize(kMaxSealedSeedLen);
       },
       Error::BufferTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one case's damage cannot cause the next one's error.
    WalletStore s = full;
    c.change(s);
    EXPECT_EQ(error_of(save_wallet_store(s, path_, kStorePassword)), c.want);
    EXPECT_EQ(read_bytes(path_), saved);  // nothing written
  }

  // Adding to a full store is refused before anything else is looked at.
  EXPECT_EQ(error_of(import_wallet_from_mnemonic(full, "not a phrase", "", kStorePassword)),
            Error::StoreFull);
  EXPECT_EQ(error_of(create_wallet(full, "new", kStorePassword)), Error::StoreFull);
  EXPECT_EQ(full.entries.size(), kMaxWallets);
}

TEST_F(WalletStoreTest, AddingRefusals) {
  WalletStore store;
  // A label of exactly 32 bytes must be accepted. The duplicate-label case below uses the same 32
  // letters again.
  ASSERT_TRUE(import_wallet_from_mnemonic(store, kPhraseA, std::string(32, 'a'), kStorePassword));
  EXPECT_EQ(to_base58(store.entries[0].pubkey), kAddressA);

  std::string keyfile = dir_ + "/k.json";
  std::array<uint8_t, 32> seed{};
  seed.fill(3);
  auto kp = keypair_from_seed(seed);
  // Writes the first `count` bytes of the key as a JSON-like list, with the byte at index `bump`
  // raised by one. An empty `bump` compares unequal to every index, so nothing is altered then.
  auto numbers = [&](size_t count, std::optional<size_t> bump) {
    std::string t = "[";
    for (size_t i = 0; i < count; ++i) {
      unsigned v = kp->secret[i % 64];
      // The wrap keeps the altered value within a byte, 255 becoming 0, so the file fails for its
      // mismatched key and not for a number out of range.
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
       [](auto& s) { return import_wallet_from_mnemonic(s, kPhraseB, "", kStorePassword); },
       Error::InvalidLabel},
      {"label of 33",
       [](auto& s) {
         return import_wallet_from_mnemonic(s, kPhraseB, std::string(33, 'b'), kStorePassword);
       },
       Error::InvalidLabel},
      {"label with a bidirectional override",
       [](auto& s) {
         // The three bytes are U+202E in UTF-8, which makes a terminal show what follows from
         // right to left. The literal is split before "dlo" because a hex escape takes in every
         // hex digit after it, and "d" is one: joined, it would read as \xaed.
         return import_wallet_from_mnemonic(s, kPhraseB,
                                            "cold\xe2\x80\xae"
                                            "dlo",
                                            kStorePassword);
       },
       Error::InvalidLabel},
      {"label with an escape",
       [](auto& s) {
         // ESC [2J is the terminal sequence that clears the screen. No split is needed here, since
         // "[" is not a hex digit and ends the escape.
         return import_wallet_from_mnemonic(s, kPhraseB, "a\x1b[2Jb", kStorePassword);
       },
       Error::InvalidLabel},
      // The label is checked before the phrase.
      {"duplicate label",
       [](auto& s) {
         return import_wallet_from_mnemonic(s, "bad", std::string(32, 'a'), kStorePassword);
       },
       Error::DuplicateLabel},
      {"same phrase again",
       [](auto& s) { return import_wallet_from_mnemonic(s, kPhraseA, "again", kStorePassword); },
       Error::DuplicatePubkey},
      {"13 words",
       [](auto& s) {
         // The extra word is itself a listed one, so the count of 13 is what makes the phrase
         // invalid.
         return import_wallet_from_mnemonic(s, std::string(kPhraseB) + " yellow", "b",
                                            kStorePassword);
       },
       Error::InvalidMnemonic},
      {"capital letter",
       [](auto& s) {
         // Words are matched exactly as listed; capitals are not folded to lower case.
         return import_wallet_from_mnemonic(
             s, "Legal winner thank year wave sausage worth useful legal winner thank yellow", "b",
             kStorePassword);
       },
       Error::InvalidMnemonic},
      {"wrong checksum",
       [](auto& s) {
         // All 12 words are listed ones and the count is right. Twelve words of 11 bits hold 132
         // bits, 128 of entropy and 4 of checksum at the end, so changing the last word leaves a
         // checksum that no longer fits.
         return import_wallet_from_mnemonic(
             s, "legal winner thank year wave sausage worth useful legal winner thank year", "b",
             kStorePassword);
       },
       Error::InvalidMnemonic},
      {"missing key file",
       [this](auto& s) { return import_wallet_from_file(s, dir_ + "/nope", "f", kStorePassword); },
       Error::FileNotFound},
      {"63 numbers",
       [&](auto& s) {
         write_text(keyfile, numbers(63, std::nullopt));
         return import_wallet_from_file(s, keyfile, "f", kStorePassword);
       },
       Error::InvalidKeypair},
      {"public half of another key",
       [&](auto& s) {
         // Index 40 lies in the public half (32 to 63), at its ninth byte. The seed half stays
         // good, so the refusal comes from deriving the public key and comparing.
         write_text(keyfile, numbers(64, 40));
         return import_wallet_from_file(s, keyfile, "f", kStorePassword);
       },
       Error::InvalidKeypair},
      {"a number above 255",
       [&](auto& s) {
         std::string t = numbers(64, std::nullopt);
         // The text starts "[3, 3," because the seed is filled with 3, so the comma is at 2 and
         // one character from position 1 is replaced, giving "[256, 3,". 256 is the smallest
         // number that does not fit a byte.
         t.replace(1, t.find(',') - 1, "256");
         write_text(keyfile, t);
         return import_wallet_from_file(s, keyfile, "f", kStorePassword);
       },
       Error::InvalidKeypair},
      {"file of the phrase wallet",
       [&](auto& s) {
         // Rebuilds the phrase wallet's key from its sealed seed and offers it as a file under a
         // new label. The match is made on the public key, so neither the label nor the way of
         // import lets the same wallet in twice.
         auto d = decrypt_wallet_seed(s, 0, kStorePassword);
         auto k = keypair_from_seed(d->span());
         std::string t;
         // Spaces alone separate the numbers here, with no brackets or commas, which the reader
         // accepts as well.
         for (uint8_t b : k->secret) t += std::to_string(b) + " ";
         write_text(keyfile, t);
         return import_wallet_from_file(s, keyfile, "f", kStorePassword);
       },
       Error::DuplicatePubkey},
  };
  // The cases run in order on one shared store. Each relies on the earlier ones having left it
  // with just the first wallet, as the comparison at the end of the loop confirms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalletStore before = store;
    EXPECT_EQ(error_of(c.add(store)), c.want);
    expect_same_wallets(store, before);  // a refusal changes nothing
  }

  // Later numbers of a key file are ignored; any non-digit separates.
  write_text(keyfile, numbers(64, std::nullopt) + " 999 -1");
  // 999 would be refused among the first 64 numbers; as the 65th it is not looked at.
  auto pub = import_wallet_from_file(store, keyfile, "file", kStorePassword);
  ASSERT_TRUE(pub.has_value());
  EXPECT_EQ(*pub, kp->public_key);
  EXPECT_EQ(store.entries.back().kind, WalletKind::ImportedFile);
  // The first wallet stays active when a second one is added.
  EXPECT_EQ(store.active, 0);
}

TEST_F(WalletStoreTest, CreatedWalletMatchesItsPhrase) {
  WalletStore store;
  auto a = create_wallet(store, "one", kStorePassword);
  ASSERT_TRUE(a.has_value());
  store.active = 0;
  auto b = create_wallet(store, "two", kStorePassword);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(b->index, 1u);
  EXPECT_EQ(store.active, 0);  // only the first wallet of a store becomes active
  EXPECT_NE(a->pubkey, b->pubkey);
  EXPECT_TRUE(mnemonic_checksum_ok(a->mnemonic));

  // The phrase shown to the user restores the same wallet.
  std::array<char, kMnemonicTextCapacity> text{};
  // The view below is cut to the length returned here, so the unused rest of the array never
  // becomes part of the phrase.
  size_t len = join_mnemonic_words(a->mnemonic, text);
  WalletStore other;
  // Label and password differ from the original's on purpose: the words alone decide the key, and
  // the password only seals it.
  auto restored = import_wallet_from_mnemonic(other, std::string_view(text.data(), len), "r", "pw");
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(*restored, a->pubkey);

  auto seed = decrypt_wallet_seed(store, 1, kStorePassword);
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(keypair_from_seed(seed->span())->public_key, b->pubkey);
}

TEST_F(WalletStoreTest, UnsealingRefusals) {
  WalletStore store;
  EXPECT_EQ(error_of(decrypt_active_wallet_seed(store, kStorePassword)), Error::NoWallets);
  ASSERT_TRUE(import_wallet_from_mnemonic(store, kPhraseA, "a", kStorePassword));

  // A well-formed blob around 31 bytes instead of a seed.
  std::array<uint8_t, 32> salt{};
  std::array<uint8_t, 12> nonce{};
  std::array<uint8_t, 31> short_seed{};
  std::vector<uint8_t> blob31(31 + kSealedBlobOverhead);
  // The key comes from the right password and the same salt that goes into the blob, so decryption
  // succeeds and the length of the plaintext is the one thing left to refuse.
  seal_wallet_blob(derive_wallet_key(kStorePassword, salt)->span(), short_seed, salt, nonce,
                   blob31);

  struct Case {
    std::string name;
    std::function<void(WalletEntry&)> change;
    size_t index;
    std::string_view password;
    Error want;
  };
  // The wrong password differs from the right one in the case of a single letter. A flipped
  // ciphertext bit gives the same DecryptionFailed, so a caller cannot tell a mistyped password
  // from a damaged blob. Index 1 is the first one past the single entry.
  const Case cases[] = {
      {"wrong password", [](auto&) {}, 0, "Correct horse", Error::DecryptionFailed},
      {"no such wallet", [](auto&) {}, 1, kStorePassword, Error::InvalidIndex},
      {"62 bytes", [](auto& e) { e.sealed_seed.resize(62); }, 0, kStorePassword,
       Error::InvalidBlob},
      {"blob version 2", [](auto& e) { e.sealed_seed[0] = 2; }, 0, kStorePassword,
       Error::InvalidBlob},
      {"altered ciphertext", [](auto& e) { e.sealed_seed[50] ^= 1; }, 0, kStorePassword,
       Error::DecryptionFailed},
      {"not a seed", [&](auto& e) { e.sealed_seed = blob31; }, 0, kStorePassword,
       Error::InvalidSeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalletStore s = store;
    c.change(s.entries[0]);
    EXPECT_EQ(error_of(decrypt_wallet_seed(s, c.index, c.password)), c.want);
  }
}

// Sets XDG_CONFIG_HOME for the length of a scope.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& value) {
    // Copied into a string at once, because the pointer from getenv may no longer be good after
    // the setenv below.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
  }
  // A variable that was unset is removed again rather than set to an empty text, so later tests
  // find the environment as it was.
  ~ScopedConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  // Empty when the variable was not set at construction.
  std::optional<std::string> old_;
};

TEST_F(WalletStoreTest, DefaultLocationNeverHidesAnUnreadableStore) {
  ScopedConfigHome home(dir_ + "/cfg");
  // Neither "cfg" nor the folder in it exists yet; the save below has to create both.
  std::string path = dir_ + "/cfg/velmor/wallets.enc";
  EXPECT_EQ(wallet_store_path().value(), path);

  // Only a missing store starts empty.
  auto empty = load_wallet_store_default(kStorePassword);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());

  WalletStore store;
  store.entries.push_back(fake_wallet_entry(4));
  ASSERT_TRUE(save_wallet_store_default(store, kStorePassword));
  EXPECT_EQ(file_mode(dir_ + "/cfg/velmor"), 0700u);
  EXPECT_EQ(file_mode(path), 0600u);
  expect_same_wallets(load_wallet_store_default(kStorePassword).value(), store);

  EXPECT_EQ(error_of(load_wallet_store_default("guess")), Error::WrongPassword);
  auto file = read_bytes(path);
  // One flipped bit gives the same error as a wrong password, so WrongPassword may also mean a
  // damaged file. The file stays damaged from here on, which does not matter to the last check:
  // there the open itself fails.
  file[20] ^= 1;
  write_bytes(path, file);
  EXPECT_EQ(error_of(load_wallet_store_default(kStorePassword)), Error::WrongPassword);

  // A store that may not be read is not an empty one; root reads any file, so the load is an
  // unprivileged user's.
  for (const std::string& open_up : {dir_, dir_ + "/cfg", dir_ + "/cfg/velmor"}) {
    // Every folder on the way is opened to other users, so that the store's own mode is what stops
    // the unprivileged load and not a folder it cannot enter.
    ASSERT_EQ(::chmod(open_up.c_str(), 0755), 0);
  }
  // The mode is taken away last, once the test itself has finished reading and writing the file.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const auto loaded = testing::run_unprivileged([&] {
    const auto store = load_wallet_store_default(kStorePassword);
    return store ? std::string("loaded") : std::string(error_name(store.error()));
  });
  // No value means the load never ran as another user, so there is nothing to judge and the test
  // is skipped, not failed.
  if (!loaded)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  // An error here, rather than an empty store, keeps a later save from replacing wallets that
  // merely could not be read.
  EXPECT_EQ(*loaded, "FileNotFound");
}

// A store the user may not read, or may not write beside, is named with the cause: the load's
// FileNotFound and the save's AccessDenied say nothing of which file or why.
TEST_F(WalletStoreTest, FileFailuresNameTheStoreAndTheCause) {
  ScopedConfigHome home(dir_ + "/cfg");
  const std::string folder = dir_ + "/cfg/velmor";
  const std::string path = folder + "/wallets.enc";
  WalletStore store;
  store.entries.push_back(fake_wallet_entry(4));
  ASSERT_TRUE(save_wallet_store_default(store, kStorePassword));
  for (const std::string& open_up : {dir_, dir_ + "/cfg", folder}) {
    ASSERT_EQ(::chmod(open_up.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // The outcome is gathered into one returned text: the load's line, the save's line, then both
  // error names, so a single comparison checks the wording and the order.
  auto said = testing::run_unprivileged([&] {
    std::string printed;
    set_stderr_capture(&printed);
    const auto loaded = load_wallet_store_default(kStorePassword);
    // The folder is not the user's to write to: the save cannot replace the store.
    const auto saved = save_wallet_store_default(store, kStorePassword);
    // Ends the capture while `printed` still exists, since the capture holds a pointer to it.
    set_stderr_capture(nullptr);
    // Asking for the error of a result that succeeded is not allowed, so a success leaves here
    // with a text that cannot match.
    if (loaded || saved) return std::string("read or saved");
    return printed + std::string(error_name(loaded.error())) + " " +
           std::string(error_name(saved.error()));
  });
  if (!said)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  EXPECT_EQ(*said, "Error: cannot read the wallet store " + path +
                       ": permission denied\nError: cannot write the wallet store " + path +
                       ": permission denied\nFileNotFound AccessDenied");
}

TEST_F(WalletStoreTest, ChangesTakeTurnsOnTheLock) {
  ScopedConfigHome home(dir_ + "/cfg");
  auto first = load_wallet_store_for_change(kStorePassword);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->lock.held());
  EXPECT_EQ(file_mode(dir_ + "/cfg/velmor/wallets.enc.lock"), 0600u);

  // A second changer waits, then gives up with the message, without loading anything.
  std::string printed;
  set_stderr_capture(&printed);
  // The flock belongs to the open descriptor, so a second open of the lock file conflicts even
  // within this one process and thread, as another command's would. The short wait keeps the test
  // from sitting through the 10 s default.
  auto second = load_wallet_store_for_change(kStorePassword, 100);
  set_stderr_capture(nullptr);
  EXPECT_EQ(error_of(second), Error::FileBusy);
  EXPECT_EQ(printed,
            "Error: another command is changing the wallet store; try again once it has "
            "finished\n");

  first->store.entries.push_back(fake_wallet_entry(4));
  ASSERT_TRUE(save_wallet_store_and_release(*first, kStorePassword));
  EXPECT_FALSE(first->lock.held());

  // Released by the save: the next changer gets in and sees the saved wallet.
  auto third = load_wallet_store_for_change(kStorePassword, 100);
  ASSERT_TRUE(third.has_value());
  // Also shows that the store in `first` can still be read after its lock was released.
  expect_same_wallets(third->store, first->store);

  // A failed load releases the lock as well.
  third->lock.release();
  EXPECT_EQ(error_of(load_wallet_store_for_change("guess", 100)), Error::WrongPassword);
  // Would give FileBusy had the failed load kept its lock. The temporary result gives up its own
  // lock at the end of this statement.
  EXPECT_TRUE(load_wallet_store_for_change(kStorePassword, 100).has_value());
}

// A save killed between writing its temporary file and renaming it leaves that file behind. Only
// a command holding the lock may remove it (a save under way could own it), so the next change
// does; reading the store leaves the folder alone.
TEST_F(WalletStoreTest, LeftoversOfAKilledSaveGoWithTheNextChange) {
  ScopedConfigHome home(dir_ + "/cfg");
  const std::string folder = dir_ + "/cfg/velmor";
  WalletStore store;
  store.entries.push_back(fake_wallet_entry(1));
  ASSERT_TRUE(save_wallet_store_default(store, kStorePassword));
  // Two leftovers, so that a cleanup that stopped after the first would be noticed.
  for (int i = 0; i < 2; ++i) {
    set_wallet_save_interruption_for_testing(40);
    EXPECT_EQ(error_of(save_wallet_store_default(store, kStorePassword)), Error::InputOutput);
  }
  set_wallet_save_interruption_for_testing(std::nullopt);
  // Shares the beginning "wallets.enc." with the leftovers but not their "tmp-", so the cleanup
  // has to leave it alone.
  write_text(folder + "/wallets.enc.bak", "the user's own copy");
  const auto with_leftovers = folder_names(folder);
  // No lock file is among the four, because save_wallet_store_default takes no lock. The two
  // checks below count on sorted names: ".bak" comes before ".tmp-", which puts the leftovers at 2
  // and 3.
  ASSERT_EQ(with_leftovers.size(), 4u);  // the store, its copy and two leftovers
  EXPECT_TRUE(with_leftovers[2].starts_with("wallets.enc.tmp-"));
  EXPECT_TRUE(with_leftovers[3].starts_with("wallets.enc.tmp-"));

  ASSERT_TRUE(load_wallet_store_default(kStorePassword).has_value());
  EXPECT_EQ(folder_names(folder), with_leftovers);

  auto change = load_wallet_store_for_change(kStorePassword);
  ASSERT_TRUE(change.has_value());
  change->store.entries.push_back(fake_wallet_entry(2));
  ASSERT_TRUE(save_wallet_store_and_release(*change, kStorePassword));
  // The lock file stays after the release: what is given up is the lock on it, not the file.
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"wallets.enc", "wallets.enc.bak", "wallets.enc.lock"}));
  expect_same_wallets(load_wallet_store_default(kStorePassword).value(), change->store);
}

// A key file is opened as the keypair loader opens it: without waiting, and read only when it is
// a regular file. A FIFO without a writer would hold a plain open for ever; a device or a pipe
// (/dev/zero, /dev/stdin) is no key file.
TEST_F(WalletStoreTest, ImportRefusesWhatIsNotARegularFileAtOnce) {
  const std::string fifo = dir_ + "/id.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each is refused for its type and not for its content: /dev/zero would never come to an end,
  // and /dev/null would read as an empty file.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir_}) {
    SCOPED_TRACE(path);
    // Run on a thread of its own, so that an open that blocks shows up as a timeout here instead
    // of hanging the whole test.
    auto importing = std::async(std::launch::async, [&] {
      WalletStore s;
      return import_wallet_from_file(s, path, "f", kStorePassword);
    });
    if (importing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Release the blocked open so that the test can end.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing succeeds on a FIFO only when a reader has it open or is
      // waiting to. Closing it again gives that reader an end of file, which lets the import
      // return.
      if (w >= 0) ::close(w);
      // The thread must be finished before `path` and the future go out of scope; the future of
      // std::async would wait in its destructor anyway.
      importing.wait();
      ADD_FAILURE() << "the import waited on " << path;
      continue;
    }
    EXPECT_EQ(error_of(importing.get()), Error::InvalidKeypair);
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
  // The order is that of the base58 text in bytes: digits before capitals, then "So" before "Sy"
  // and both before "T". The two addresses of ones have the same length and are told apart by
  // their last character alone.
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

// The password and the lock's wait come from the settings a command is given, not from the
// environment of the moment.
TEST(WalletPassword, GivenThenSettingThenEmpty) {
  // Set to a value that must not turn up: a settings object that was never loaded from the
  // environment gives the empty password below.
  testing::ScopedEnv env("VELMOR_WALLET_PASSWORD", "from-env");
  Settings settings;
  EXPECT_EQ(wallet_password(settings, std::nullopt), "");
  EXPECT_EQ(wallet_password(settings, "typed"), "typed");
  settings.set(Setting::WalletPassword, "from-settings");
  EXPECT_EQ(wallet_password(settings, std::nullopt), "from-settings");
  EXPECT_EQ(wallet_password(settings, "typed"), "typed");
  // An empty text is a value, unlike nullopt, so it is not replaced by the setting.
  EXPECT_EQ(wallet_password(settings, ""), "");  // an explicit empty password wins too
}

TEST(WalletLockWait, FromTheSettingElseTenSeconds) {
  // 7 would be a valid wait, so getting 10000 below shows that the environment is not read at this
  // point.
  testing::ScopedEnv env("VELMOR_WALLET_LOCK_WAIT_MS", "7");
  Settings settings;
  EXPECT_EQ(wallet_lock_wait_ms(settings), 10000);
  // "0" is kept as a wait of no time and not taken for a missing value, while a negative number
  // and a text that is no number both fall back to 10000.
  for (const auto& [text, want] : std::vector<std::pair<std::string, int>>{
           {"0", 0}, {"1500", 1500}, {"-1", 10000}, {"soon", 10000}}) {
    SCOPED_TRACE(text);
    settings.set(Setting::WalletLockWaitMs, text);
    EXPECT_EQ(wallet_lock_wait_ms(settings), want);
  }
}

}  // namespace
}  // namespace vmr
