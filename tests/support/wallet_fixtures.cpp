/*
 * Builds and checks the data that wallet store tests work on. Each test gets its own folder and
 * store path, fills a store with predictable entries, and compares what was saved with what was
 * loaded. The byte and text helpers go around the store's own code, so a test can damage or
 * inspect its file directly.
 */
#include "support/wallet_fixtures.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

void WalletFixture::SetUp() {
  dir_ = make_temp_dir();
  path_ = dir_ + "/wallets.enc";
}

// The interruption is set through a free function, not a fixture member, so it would outlast this
// test and reach the next one unless cleared here.
void WalletFixture::TearDown() { set_wallet_save_interruption_for_testing(std::nullopt); }

WalletEntry fake_wallet_entry(size_t i, size_t label_len, size_t group_len, size_t sealed_len) {
  WalletEntry e;
  e.created = 1'600'000'000 + static_cast<int64_t>(i);
  std::string id = std::to_string(i);  // keeps labels unique; label_len must be at least 2
  // Padding brings the label to exactly label_len: i = 12 with length 8 gives "12mmmmmm". The
  // subtraction is unsigned, so label_len must not be below the number of digits in i.
  e.label = id + std::string(label_len - id.size(), static_cast<char>('a' + i % 26));
  // The cast keeps the low byte, so keys repeat after 256 entries: 0 and 256 share one.
  e.pubkey.bytes.fill(static_cast<uint8_t>(i));
  e.sealed_seed.assign(sealed_len, static_cast<uint8_t>(0xA0 + i % 16));
  e.kind = static_cast<WalletKind>(i % 3);
  e.group = std::string(group_len, 'g');
  return e;
}

void expect_same_wallets(const WalletStore& a, const WalletStore& b) {
  EXPECT_EQ(a.active, b.active);
  // A fatal check: it leaves this function on a size mismatch, so the loop never indexes past the
  // end of b.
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

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

void write_bytes(const std::string& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_text(const std::string& path, std::string_view text) {
  write_bytes(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned file_mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, so a regular file's 0100600 becomes 0600.
  return st.st_mode & 0777;
}

std::vector<PhraseImportRow> phrase_import_rows() {
  const std::string twelve =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const std::string twenty_four =
      "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
      "worth useful legal winner thank year wave sausage worth title";
  return {
      {"twelve", twelve, "BLeUXTx9thHGT7VJUtF9vHEmfMDgW1nnKZ9UVer2CoLX", ""},
      {"twentyfour", twenty_four, "DTyAc5DDoqLQCPFjJe8jMv6S1CKbJ1sBRh5D22D12vAa", ""},
      {"checksum", "legal winner thank year wave sausage worth useful legal winner thank year", "",
       "Mnemonic checksum does not match: a word is wrong or out of place"},
      {"unknown", "legal winner thank year wavx sausage worth useful legal winner thank yellow", "",
       "Mnemonic word 5 is not in the BIP-39 English word list"},
      {"thirteen", twelve + " yellow", "", "Mnemonic needs 12 or 24 words, not 13"},
  };
}

}  // namespace vmr::testing
