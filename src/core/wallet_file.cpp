#include "core/wallet_file.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/atomic_file.hpp"
#include "core/little_endian.hpp"
#include "core/regular_file.hpp"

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

// Reads at most `cap` bytes of the open store file. ReadError when reading fails.
Result<std::vector<uint8_t>> read_capped(int fd, size_t cap) {
  std::vector<uint8_t> buf(cap);
  auto len = read_fd_into(fd, buf);
  if (!len) {
    secure_wipe(std::span<uint8_t>(buf));
    return fail(Error::ReadError);
  }
  buf.resize(*len);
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

// Replaces the store file whole (private, mode 0600), creating the missing folders on the way. A
// store that is a symbolic link is written through to the file it names (the new file renamed
// over the target, beside it): replacing the link would leave the linked store behind unchanged.
Result<void> replace_file_atomically(const std::string& path, std::span<const uint8_t> image) {
  auto target = symlink_target_path(path);
  if (!target) return fail(target.error());
  const std::string dir = folder_of(*target);
  if (dir != "." && dir != "/") make_parent_dirs(dir);
  return write_file_atomically(*target, image, 0600);
}

}  // namespace

// PBKDF2 makes every guess at the password cost 10000 HMAC-SHA512 rounds, and the salt makes that
// cost per blob rather than once for a list of passwords. The whole 64-byte block is derived (the
// format fixes it) and wiped with `out`; its second half is never used.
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
  // The clear header is not associated data, yet a changed salt, nonce or length still fails
  // to open: each changes the key, the keystream or where the tag is read.
  auto sealed = aes256gcm_seal(key, nonce, {}, plaintext, blob.subspan(kBlobDataAt, n),
                               blob.subspan<kBlobDataAt>().subspan(n).first<kAesGcmTagLen>());
  if (!sealed) {
    // "Writes nothing": no half-made blob, header or ciphertext, is left for a caller to store.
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
  // A tag that does not match wipes `out`: no unauthenticated plaintext is handed back.
  if (!aes256gcm_open(key, nonce, {}, blob.subspan(kBlobDataAt, n), tag, out.first(n))) {
    return std::nullopt;
  }
  return n;
}

// A fresh salt gives a fresh key, and a fresh nonce besides: GCM under a (key, nonce) pair used
// twice would give away the XOR of the two plaintexts and let tags be forged.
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

Result<size_t> open_with_password(std::string_view password, std::span<const uint8_t> blob,
                                  std::span<uint8_t> out) {
  if (blob.size() < kSealedBlobOverhead || blob[0] != kBlobVersion) return fail(Error::InvalidBlob);
  auto key = derive_wallet_key(password, blob.subspan<kBlobSaltAt, kSaltLen>());
  if (!key) return fail(Error::DecryptionFailed);
  auto n = open_wallet_blob(key->span(), blob, out);
  if (!n) return fail(Error::DecryptionFailed);
  return *n;
}

Result<WalletStore> load_wallet_store(const std::string& path, std::string_view password) {
  auto fd = open_regular_file(path);
  if (!fd) {
    // A folder, a FIFO or a device opens but holds no store; reading one could wait for ever.
    const bool opened = fd.error() == Error::IsDir || fd.error() == Error::NotRegularFile;
    return fail(opened ? Error::ReadError : Error::FileNotFound);
  }
  return read_wallet_store(fd->get(), password);
}

Result<WalletStore> read_wallet_store(int fd, std::string_view password) {
  // A whole store is at most 9 + 16384 + 63 bytes; a longer file read up to the cap fails the
  // length check below as damage.
  auto file = read_capped(fd, kMaxStoreFileRead);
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
  std::vector<uint8_t> plain(kMaxStorePlaintext);
  auto opened = open_with_password(password, blob, plain);
  Result<WalletStore> store = opened ? parse_store_plaintext(std::span(plain).first(*opened))
                                     : Result<WalletStore>(fail(Error::WrongPassword));
  // The plaintext names every wallet and holds every sealed seed: it does not outlive the call.
  secure_wipe(std::span<uint8_t>(plain));
  return store;
}

Result<std::vector<uint8_t>> wallet_store_image(const WalletStore& store,
                                                std::string_view password) {
  std::vector<uint8_t> plain;
  plain.reserve(kMaxStorePlaintext);
  auto len = serialise_store(store, plain);
  Result<std::vector<uint8_t>> result;
  if (!len) {
    result = fail(len.error());
  } else {
    std::vector<uint8_t> image(kStoreHeaderLen + *len + kSealedBlobOverhead);
    std::copy(kStoreMagic.begin(), kStoreMagic.end(), image.begin());
    image[8] = kStoreFileVersion;
    auto sealed = seal_with_password(password, plain, std::span(image).subspan(kStoreHeaderLen));
    result = sealed ? Result<std::vector<uint8_t>>(std::move(image))
                    : Result<std::vector<uint8_t>>(fail(sealed.error()));
  }
  secure_wipe(std::span<uint8_t>(plain));
  return result;
}

Result<void> save_wallet_store(const WalletStore& store, const std::string& path,
                               std::string_view password) {
  auto image = wallet_store_image(store, password);
  if (!image) return fail(image.error());
  return replace_file_atomically(path, *image);
}

void remove_wallet_save_leftovers(const std::string& store_path) {
  // A save writes beside the file a linked store names.
  const std::string path = symlink_target_path(store_path).value_or(store_path);
  const size_t slash = path.rfind('/');
  const std::string prefix =
      path.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kAtomicTempSuffix);
  DIR* d = ::opendir(folder_of(path).c_str());
  if (d == nullptr) return;  // no folder, no leftovers; the save reports a real problem
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() == prefix.size() + kAtomicTempRandomLen && name.starts_with(prefix)) {
      ::unlinkat(::dirfd(d), e->d_name, 0);  // best effort: a leftover costs only its space
    }
  }
  ::closedir(d);
}

void set_wallet_save_interruption_for_testing(std::optional<size_t> after_bytes) {
  set_atomic_write_interruption_for_testing(after_bytes);
}

}  // namespace vmr
