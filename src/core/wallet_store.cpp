#include "core/wallet_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/clock.hpp"
#include "core/keypair_file.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/slip10.hpp"
#include "core/user_dirs.hpp"

namespace vmr {
namespace {

constexpr std::string_view kStoreMagic = "VELMWALL";
constexpr uint8_t kStoreFileVersion = 1;
constexpr uint8_t kBlobVersion = 1;
constexpr size_t kStoreHeaderLen = 9;  // magic and file version
constexpr size_t kSaltLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kBlobSaltAt = 1;
constexpr size_t kBlobNonceAt = 33;
constexpr size_t kBlobLenAt = 45;
constexpr size_t kBlobDataAt = 47;
constexpr size_t kMaxBlobPlaintext = 65535;
constexpr size_t kSeedLen = 32;
constexpr size_t kKeypairNumbers = 64;
// A save writes "<store>.tmp-" and six random characters, then renames it over the store.
constexpr std::string_view kTempSuffix = ".tmp-";
constexpr size_t kTempRandomLen = 6;

std::optional<size_t> g_interrupt_after;

// Closes a descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (a delayed write error shows up here).
  bool close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads at most `cap` bytes of the file at `path`. FileNotFound when it cannot be opened,
// ReadError when reading fails.
Result<std::vector<uint8_t>> read_capped(const std::string& path, size_t cap) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::FileNotFound);
  std::vector<uint8_t> buf(cap);
  size_t len = 0;
  while (len < cap) {
    ssize_t n = ::read(fd.get(), buf.data() + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      secure_wipe(std::span<uint8_t>(buf));
      return fail(Error::ReadError);
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  buf.resize(len);
  return buf;
}

// Sequential reads with a bounds check on every step (the plaintext layout is variable-length).
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
  bool has(size_t n) const { return data_.size() - pos_ >= n; }
  uint8_t u8() { return data_[pos_++]; }
  std::span<const uint8_t> take(size_t n) {
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  uint64_t le(size_t n) {
    ByteReader r(take(n));
    return r.u64(0);
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

Result<WalletStore> parse_store_plaintext(std::span<const uint8_t> plain) {
  Cursor c(plain);
  if (!c.has(2)) return fail(Error::InvalidData);
  WalletStore store;
  store.active = c.u8();
  uint8_t count = c.u8();
  if (count > kMaxWallets) return fail(Error::InvalidData);
  store.entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    WalletEntry e;
    if (!c.has(1)) return fail(Error::InvalidData);
    size_t label_len = c.u8();
    if (label_len > kMaxWalletLabelLen || !c.has(label_len)) return fail(Error::InvalidData);
    auto label = c.take(label_len);
    e.label.assign(label.begin(), label.end());
    if (!c.has(32 + 2)) return fail(Error::InvalidData);
    auto key = c.take(32);
    std::copy(key.begin(), key.end(), e.pubkey.bytes.begin());
    size_t sealed_len = c.le(2);
    if (sealed_len > kMaxSealedSeedLen || !c.has(sealed_len)) return fail(Error::InvalidData);
    auto sealed = c.take(sealed_len);
    e.sealed_seed.assign(sealed.begin(), sealed.end());
    if (!c.has(10)) return fail(Error::InvalidData);
    uint8_t kind = c.u8();
    if (kind > static_cast<uint8_t>(WalletKind::ImportedMnemonic)) return fail(Error::InvalidData);
    e.kind = static_cast<WalletKind>(kind);
    e.created = static_cast<int64_t>(c.le(8));
    if (c.u8() == 1) {
      if (!c.has(1)) return fail(Error::InvalidData);
      size_t group_len = c.u8();
      if (group_len > kMaxWalletGroupLen || !c.has(group_len)) return fail(Error::InvalidData);
      auto group = c.take(group_len);
      e.group.assign(group.begin(), group.end());
    }
    store.entries.push_back(std::move(e));
  }
  return store;
}

// Serialises the store in the plaintext layout into `out` (capacity 16384) and returns the length.
Result<size_t> serialise_store(const WalletStore& store, std::vector<uint8_t>& out) {
  if (store.entries.size() > kMaxWallets) return fail(Error::StoreFull);
  out.clear();
  put_u8(out, store.active);
  put_u8(out, static_cast<uint8_t>(store.entries.size()));
  for (const WalletEntry& e : store.entries) {
    if (e.label.size() > kMaxWalletLabelLen || e.group.size() > kMaxWalletGroupLen ||
        e.sealed_seed.size() > kMaxSealedSeedLen ||
        static_cast<uint8_t>(e.kind) > static_cast<uint8_t>(WalletKind::ImportedMnemonic)) {
      return fail(Error::InvalidData);
    }
    put_u8(out, static_cast<uint8_t>(e.label.size()));
    out.insert(out.end(), e.label.begin(), e.label.end());
    put_pubkey(out, e.pubkey);
    put_u16(out, static_cast<uint16_t>(e.sealed_seed.size()));
    out.insert(out.end(), e.sealed_seed.begin(), e.sealed_seed.end());
    put_u8(out, static_cast<uint8_t>(e.kind));
    put_u64(out, static_cast<uint64_t>(e.created));
    put_u8(out, e.group.empty() ? 0 : 1);
    if (!e.group.empty()) {
      put_u8(out, static_cast<uint8_t>(e.group.size()));
      out.insert(out.end(), e.group.begin(), e.group.end());
    }
  }
  if (out.size() > kMaxStorePlaintext) return fail(Error::BufferTooSmall);
  return out.size();
}

// Seals `plaintext` with a fresh salt and nonce into `out`; EncryptionFailed on any refusal.
Result<size_t> seal_with_password(std::string_view password, std::span<const uint8_t> plaintext,
                                  std::span<uint8_t> out) {
  std::array<uint8_t, kSaltLen> salt{};
  std::array<uint8_t, kNonceLen> nonce{};
  if (!random_bytes(salt) || !random_bytes(nonce)) return fail(Error::EncryptionFailed);
  auto key = derive_wallet_key(password, salt);
  if (!key) return fail(Error::EncryptionFailed);
  size_t len = seal_wallet_blob(key->span(), plaintext, salt, nonce, out);
  if (len == 0) return fail(Error::EncryptionFailed);
  return len;
}

// The folder that holds `path`: "." for a bare name, "/" for a file at the root.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Creates the folders leading to `dir` that are missing, each with mode 0700. Failures are left
// for the file creation that follows to report.
void make_parent_dirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    ::mkdir(dir.substr(0, i).c_str(), 0700);
  }
}

Result<void> write_all(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

// Replaces the file at `path` with `image` so that a reader sees either the old file or the new
// one, never a mixture: write a private temporary file beside it, flush it to disk, rename it over
// the old file, then flush the folder so that the rename itself survives a crash.
Result<void> replace_file_atomically(const std::string& path, std::span<const uint8_t> image) {
  const std::string dir = folder_of(path);
  if (dir != "." && dir != "/") make_parent_dirs(dir);

  std::string tmp = path + std::string(kTempSuffix) + "XXXXXX";
  int raw = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (raw < 0) return fail(error_from_errno(errno));
  Fd fd(raw);
  auto discard = [&](Error e) -> Result<void> {
    ::unlink(tmp.c_str());
    return fail(e);
  };
  if (::fchmod(fd.get(), 0600) != 0) return discard(error_from_errno(errno));
  if (g_interrupt_after) {
    // A crash in the middle of the write: part of the image in the temporary file, no rename.
    (void)write_all(fd.get(), image.first(std::min(*g_interrupt_after, image.size())));
    return fail(Error::InputOutput);
  }
  if (auto w = write_all(fd.get(), image); !w) return discard(w.error());
  if (::fsync(fd.get()) != 0) return discard(error_from_errno(errno));
  if (!fd.close_checked()) return discard(error_from_errno(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return discard(error_from_errno(errno));
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());  // best effort: the new file is in place already
  return {};
}

// Removes the temporary files of saves to `path` that never reached their rename.
void remove_save_leftovers(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string prefix =
      path.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kTempSuffix);
  DIR* d = ::opendir(folder_of(path).c_str());
  if (d == nullptr) return;  // no folder, no leftovers; the save reports a real problem
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() == prefix.size() + kTempRandomLen && name.starts_with(prefix)) {
      ::unlinkat(::dirfd(d), e->d_name, 0);  // best effort: a leftover costs only its space
    }
  }
  ::closedir(d);
}

Result<void> admit(const WalletStore& store, std::string_view label) {
  if (store.entries.size() >= kMaxWallets) return fail(Error::StoreFull);
  if (label.empty() || label.size() > kMaxWalletLabelLen) return fail(Error::InvalidLabel);
  if (find_wallet_by_label(store, label)) return fail(Error::DuplicateLabel);
  return {};
}

// Seals `seed` and appends the new entry; returns its index.
Result<size_t> add_wallet(WalletStore& store, std::span<const uint8_t, kSeedLen> seed,
                          std::string_view label, std::string_view password, WalletKind kind) {
  auto pub = ed25519_public_from_seed(seed);
  if (!pub) return fail(Error::KeyDerivation);
  if (find_wallet_by_pubkey(store, *pub)) return fail(Error::DuplicatePubkey);
  std::array<uint8_t, kMaxSealedSeedLen> sealed{};
  auto len = seal_with_password(password, seed, sealed);
  if (!len) return fail(len.error());
  WalletEntry e;
  e.created = now_unix_seconds();
  e.label.assign(label);
  e.pubkey = *pub;
  e.sealed_seed.assign(sealed.begin(), sealed.begin() + static_cast<ptrdiff_t>(*len));
  e.kind = kind;
  if (store.entries.empty()) store.active = 0;
  store.entries.push_back(std::move(e));
  return store.entries.size() - 1;
}

// Derives the first Solana account of `mnemonic` (empty passphrase) and adds it as in add_wallet.
Result<size_t> add_mnemonic_wallet(WalletStore& store, const Mnemonic& mnemonic,
                                   std::string_view label, std::string_view password,
                                   WalletKind kind) {
  auto bip39_seed = mnemonic_to_seed(mnemonic, "");
  if (!bip39_seed) return fail(Error::KeyDerivation);
  SecretBytes<32> seed = derive_slip10_seed(bip39_seed->span());
  return add_wallet(store, seed.span(), label, password, kind);
}

// The 64 key bytes of a keypair file's text: digit runs are numbers, every other byte separates.
Result<SecretBytes<kKeypairNumbers>> keypair_numbers(std::string_view text) {
  SecretBytes<kKeypairNumbers> key;
  size_t count = 0;
  size_t i = 0;
  while (i < text.size() && count < kKeypairNumbers) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    unsigned value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = std::min(value * 10 + static_cast<unsigned>(text[i] - '0'), 256u);
    }
    if (value > 255) return fail(Error::InvalidKeypair);
    key.bytes[count++] = static_cast<uint8_t>(value);
  }
  if (count < kKeypairNumbers) return fail(Error::InvalidKeypair);
  return key;
}

// The import's error for a key file that could not be read.
Error key_file_error(const KeyFileFailure& failure) {
  switch (failure.step) {
    case KeyFileFailure::Step::Open:
      return Error::FileNotFound;
    case KeyFileFailure::Step::Type:
      return Error::InvalidKeypair;  // a folder, a pipe or a device holds no key
    case KeyFileFailure::Step::Read:
      break;
  }
  return Error::ReadError;
}

}  // namespace

Result<SecretBytes<32>> derive_wallet_key(std::string_view password,
                                          std::span<const uint8_t, 32> salt) {
  SecretBytes<64> out;
  if (auto r = pbkdf2_hmac_sha512(text_bytes(password), salt, kWalletKeyIterations, out.span());
      !r) {
    return fail(r.error());
  }
  SecretBytes<32> key;
  std::copy(out.bytes.begin(), out.bytes.begin() + 32, key.bytes.begin());
  return key;
}

size_t seal_wallet_blob(std::span<const uint8_t, 32> key, std::span<const uint8_t> plaintext,
                        std::span<const uint8_t, 32> salt, std::span<const uint8_t, 12> nonce,
                        std::span<uint8_t> out) {
  size_t n = plaintext.size();
  if (n > kMaxBlobPlaintext || out.size() < n + kSealedBlobOverhead) return 0;
  auto blob = out.first(n + kSealedBlobOverhead);
  blob[0] = kBlobVersion;
  std::copy(salt.begin(), salt.end(), blob.begin() + kBlobSaltAt);
  std::copy(nonce.begin(), nonce.end(), blob.begin() + kBlobNonceAt);
  blob[kBlobLenAt] = static_cast<uint8_t>(n);
  blob[kBlobLenAt + 1] = static_cast<uint8_t>(n >> 8);
  auto sealed = aes256gcm_seal(key, nonce, {}, plaintext, blob.subspan(kBlobDataAt, n),
                               blob.subspan<kBlobDataAt>().subspan(n).first<kAesGcmTagLen>());
  if (!sealed) {
    std::fill(blob.begin(), blob.end(), 0);
    return 0;
  }
  return blob.size();
}

std::optional<size_t> open_wallet_blob(std::span<const uint8_t, 32> key,
                                       std::span<const uint8_t> blob, std::span<uint8_t> out) {
  if (blob.size() < kSealedBlobOverhead || blob[0] != kBlobVersion) return std::nullopt;
  size_t n = ByteReader(blob).u16(kBlobLenAt);
  if (blob.size() < n + kSealedBlobOverhead || n > out.size()) return std::nullopt;
  auto nonce = blob.subspan<kBlobNonceAt, kNonceLen>();
  auto tag = blob.subspan(kBlobDataAt + n).first<kAesGcmTagLen>();
  if (!aes256gcm_open(key, nonce, {}, blob.subspan(kBlobDataAt, n), tag, out.first(n))) {
    return std::nullopt;
  }
  return n;
}

Result<WalletStore> load_wallet_store(const std::string& path, std::string_view password) {
  auto file = read_capped(path, kMaxStoreFileRead);
  if (!file) return fail(file.error());
  ByteReader r(*file);
  if (file->size() < kStoreHeaderLen || !r.matches(0, kStoreMagic)) {
    return fail(Error::InvalidFormat);
  }
  if (r.u8(8) != kStoreFileVersion) return fail(Error::UnsupportedVersion);
  auto blob = std::span<const uint8_t>(*file).subspan(kStoreHeaderLen);
  if (blob.size() < kSealedBlobOverhead || blob[0] != kBlobVersion) {
    return fail(Error::InvalidFormat);
  }
  // The length field is not authenticated, but a writer makes the file exactly this long: a
  // mismatch is damage, found before decrypting, where it would look like a wrong password.
  const size_t plain_len = ByteReader(blob).u16(kBlobLenAt);
  if (blob.size() != plain_len + kSealedBlobOverhead || plain_len > kMaxStorePlaintext) {
    return fail(Error::StoreDamaged);
  }
  auto key = derive_wallet_key(password, blob.subspan<kBlobSaltAt, kSaltLen>());
  if (!key) return fail(Error::WrongPassword);
  std::vector<uint8_t> plain(kMaxStorePlaintext);
  auto opened = open_wallet_blob(key->span(), blob, plain);
  Result<WalletStore> store = opened ? parse_store_plaintext(std::span(plain).first(*opened))
                                     : Result<WalletStore>(fail(Error::WrongPassword));
  secure_wipe(std::span<uint8_t>(plain));
  return store;
}

Result<void> save_wallet_store(const WalletStore& store, const std::string& path,
                               std::string_view password) {
  std::vector<uint8_t> plain;
  plain.reserve(kMaxStorePlaintext);
  auto len = serialise_store(store, plain);
  Result<void> result;
  if (!len) {
    result = fail(len.error());
  } else {
    std::vector<uint8_t> image(kStoreHeaderLen + *len + kSealedBlobOverhead);
    std::copy(kStoreMagic.begin(), kStoreMagic.end(), image.begin());
    image[8] = kStoreFileVersion;
    auto sealed = seal_with_password(password, plain, std::span(image).subspan(kStoreHeaderLen));
    result = sealed ? replace_file_atomically(path, image) : Result<void>(fail(sealed.error()));
  }
  secure_wipe(std::span<uint8_t>(plain));
  return result;
}

Result<std::string> wallet_store_path() { return user_config_file(kWalletStoreFileName); }

std::string wallet_password(std::optional<std::string_view> given) {
  if (given) return std::string(*given);
  if (const char* env = std::getenv(std::string(kWalletPasswordVariable).c_str())) return env;
  return {};
}

Result<WalletStore> load_wallet_store_default(std::string_view password) {
  auto path = wallet_store_path();
  if (!path) return fail(path.error());
  auto store = load_wallet_store(*path, password);
  if (!store && store.error() == Error::FileNotFound) {
    // Only a store that is really absent starts empty; one that exists but cannot be opened
    // (permissions, say) stays an error so that no empty store is saved over it.
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) return WalletStore{};
  }
  return store;
}

Result<void> save_wallet_store_default(const WalletStore& store, std::string_view password) {
  if (auto dir = ensure_user_config_dir(); !dir) return fail(dir.error());
  auto path = wallet_store_path();
  if (!path) return fail(path.error());
  return save_wallet_store(store, *path, password);
}

WalletStoreLock& WalletStoreLock::operator=(WalletStoreLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void WalletStoreLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

namespace {

int wallet_lock_wait_ms() {
  if (const char* env = std::getenv("VELMOR_WALLET_LOCK_WAIT_MS")) {
    if (auto ms = parse_decimal<int>(env); ms && *ms >= 0) return *ms;
  }
  return kWalletLockWaitMs;
}

}  // namespace

Result<WalletStoreLock> lock_wallet_store(std::optional<int> wait_ms) {
  if (auto dir = ensure_user_config_dir(); !dir) return fail(dir.error());
  auto path = user_config_file(kWalletLockFileName);
  if (!path) return fail(path.error());
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error_from_errno(errno));
  WalletStoreLock lock(fd);
  // Real time, not the replaceable sleeper: the other holder is another process.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(wait_ms.value_or(wallet_lock_wait_ms()));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(error_from_errno(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      eprint(
          "Error: another command is changing the wallet store; try again once it has "
          "finished\n");
      return fail(Error::FileBusy);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

Result<WalletStoreChange> load_wallet_store_for_change(std::string_view password,
                                                       std::optional<int> wait_ms) {
  auto lock = lock_wallet_store(wait_ms);
  if (!lock) return fail(lock.error());
  auto store = load_wallet_store_default(password);
  if (!store) return fail(store.error());
  return WalletStoreChange{std::move(*store), std::move(*lock)};
}

Result<void> save_wallet_store_and_release(WalletStoreChange& change, std::string_view password) {
  if (change.lock.held()) {
    if (auto path = wallet_store_path()) remove_save_leftovers(*path);
  }
  auto saved = save_wallet_store_default(change.store, password);
  change.lock.release();
  return saved;
}

void print_wallet_save_error(Error e) {
  eprint("Error saving wallet store: error.{}\n", error_name(e));
}

void set_wallet_save_interruption_for_testing(std::optional<size_t> after_bytes) {
  g_interrupt_after = after_bytes;
}

Result<CreatedWallet> create_wallet(WalletStore& store, std::string_view label,
                                    std::string_view password) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  SecretBytes<kMnemonicEntropyLen> entropy;
  if (auto r = random_bytes(entropy.span()); !r) return fail(r.error());
  CreatedWallet created;
  created.mnemonic = mnemonic_from_entropy(entropy.span());
  auto index = add_mnemonic_wallet(store, created.mnemonic, label, password, WalletKind::Created);
  if (!index) return fail(index.error());
  created.index = *index;
  created.pubkey = store.entries[*index].pubkey;
  return created;
}

Result<Pubkey> import_wallet_from_file(WalletStore& store, const std::string& path,
                                       std::string_view label, std::string_view password) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  std::array<char, kKeypairFileMaxBytes> text{};
  auto read = read_key_file(path, text);
  auto key = read ? keypair_numbers(std::string_view(text.data(), *read))
                  : Result<SecretBytes<kKeypairNumbers>>(fail(key_file_error(read.error())));
  secure_wipe(std::span<char>(text));
  if (!key) return fail(key.error());
  auto seed = std::span<const uint8_t>(key->bytes).first<kSeedLen>();
  auto pub = ed25519_public_from_seed(seed);
  if (!pub) return fail(Error::KeyDerivation);
  if (!std::equal(pub->bytes.begin(), pub->bytes.end(), key->bytes.begin() + 32)) {
    return fail(Error::InvalidKeypair);
  }
  auto index = add_wallet(store, seed, label, password, WalletKind::ImportedFile);
  if (!index) return fail(index.error());
  return store.entries[*index].pubkey;
}

Result<Pubkey> import_wallet_from_mnemonic(WalletStore& store, std::string_view phrase,
                                           std::string_view label, std::string_view password) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  auto mnemonic = parse_mnemonic(phrase);
  if (!mnemonic) return fail(mnemonic.error());
  auto index = add_mnemonic_wallet(store, *mnemonic, label, password, WalletKind::ImportedMnemonic);
  if (!index) return fail(index.error());
  return store.entries[*index].pubkey;
}

std::optional<size_t> find_wallet_by_label(const WalletStore& store, std::string_view label) {
  for (size_t i = 0; i < store.entries.size(); ++i) {
    if (store.entries[i].label == label) return i;
  }
  return std::nullopt;
}

std::optional<size_t> find_wallet_by_pubkey(const WalletStore& store, const Pubkey& key) {
  for (size_t i = 0; i < store.entries.size(); ++i) {
    if (store.entries[i].pubkey == key) return i;
  }
  return std::nullopt;
}

Result<SecretBytes<32>> decrypt_wallet_seed(const WalletStore& store, size_t index,
                                            std::string_view password) {
  if (index >= store.entries.size()) return fail(Error::InvalidIndex);
  std::span<const uint8_t> blob = store.entries[index].sealed_seed;
  if (blob.size() < kSealedBlobOverhead || blob[0] != kBlobVersion) {
    return fail(Error::InvalidBlob);
  }
  auto key = derive_wallet_key(password, blob.subspan<kBlobSaltAt, kSaltLen>());
  if (!key) return fail(Error::DecryptionFailed);
  SecretBytes<32> seed;
  auto n = open_wallet_blob(key->span(), blob, seed.span());
  if (!n) return fail(Error::DecryptionFailed);
  if (*n != kSeedLen) return fail(Error::InvalidSeed);  // `seed` wipes what was opened
  return seed;
}

Result<SecretBytes<32>> decrypt_active_wallet_seed(const WalletStore& store,
                                                   std::string_view password) {
  if (store.entries.empty()) return fail(Error::NoWallets);
  return decrypt_wallet_seed(store, store.active, password);
}

bool compare_wallet_addresses(const WalletEntry& a, const WalletEntry& b) {
  return to_base58(a.pubkey) < to_base58(b.pubkey);
}

}  // namespace vmr
