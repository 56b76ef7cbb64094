#include "core/wallet_store.hpp"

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

#include "core/atomic_file.hpp"
#include "core/keypair_file.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/slip10.hpp"
#include "core/user_dirs.hpp"

namespace vmr {
namespace {

constexpr size_t kSeedLen = 32;
constexpr size_t kKeypairNumbers = 64;

// The checks every adding operation makes first, before any key is derived or anything read.
Result<void> admit(const WalletStore& store, std::string_view label) {
  if (store.entries.size() >= kMaxWallets) return fail(Error::StoreFull);
  if (!wallet_label_fault(label).empty()) return fail(Error::InvalidLabel);
  if (find_wallet_by_label(store, label)) return fail(Error::DuplicateLabel);
  return {};
}

// Seals `seed` and appends the new entry; returns its index. The seed leaves here only sealed: the
// caller's copy is its own to wipe.
Result<size_t> add_wallet(WalletStore& store, std::span<const uint8_t, kSeedLen> seed,
                          std::string_view label, std::string_view password, WalletKind kind,
                          const Seams& seams) {
  auto pub = ed25519_public_from_seed(seed);
  if (!pub) return fail(Error::KeyDerivation);
  if (find_wallet_by_pubkey(store, *pub)) return fail(Error::DuplicatePubkey);
  std::array<uint8_t, kMaxSealedSeedLen> sealed{};
  auto len = seal_with_password(password, seed, sealed);
  if (!len) return fail(len.error());
  WalletEntry e;
  e.created = seams.now_unix_seconds();
  e.label.assign(label);
  e.pubkey = *pub;
  e.sealed_seed.assign(sealed.begin(), sealed.begin() + static_cast<ptrdiff_t>(*len));
  e.kind = kind;
  if (store.entries.empty()) store.active = 0;
  store.entries.push_back(std::move(e));
  return store.entries.size() - 1;
}

// Derives the first Solana account of `mnemonic` (empty passphrase) and adds it as in add_wallet.
// No passphrase and the usual Solana path, so that the phrase alone restores the same wallet in
// any wallet program that follows those standards.
Result<size_t> add_mnemonic_wallet(WalletStore& store, const Mnemonic& mnemonic,
                                   std::string_view label, std::string_view password,
                                   WalletKind kind, const Seams& seams) {
  auto bip39_seed = mnemonic_to_seed(mnemonic, "");
  if (!bip39_seed) return fail(Error::KeyDerivation);
  SecretBytes<32> seed = derive_slip10_seed(bip39_seed->span());
  return add_wallet(store, seed.span(), label, password, kind, seams);
}

// The 64 key bytes of a keypair file's text: digit runs are numbers, every other byte separates.
// A value is held at 256 while its digits run on, so that a long run cannot overflow and still
// reads as too large.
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

// Prints "Error: cannot read the wallet store <path>: <cause>\n" for `error`, the failure of the
// store's file, and gives the load's name for it: ReadError for a file that is there but not a
// regular file (or not readable as one), FileNotFound for any other.
std::unexpected<Error> cannot_read(const WalletStoreFile& file, Error error) {
  eprint("Error: cannot read the wallet store {}: {}\n", sanitize_outside_text(file.path),
         file_failure_cause(file.path, error));
  const bool there =
      error == Error::ReadError || error == Error::IsDir || error == Error::NotRegularFile;
  return fail(there ? Error::ReadError : Error::FileNotFound);
}

// `path` with its folder written as the folder's real path, so that every later use of it reaches
// the same file even when a link among the folders is changed; `path` when the folder is not there.
std::string in_real_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  if (out != "/") out += '/';
  return out + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Loads the store from `file`: none when nothing is at the store's path. The file's name is
// opened without following a link: the file read is the one that was found (and locked).
Result<std::optional<WalletStore>> load_store_file(const WalletStoreFile& file,
                                                   std::string_view password) {
  auto fd = open_regular_file(file.resolved, O_NOFOLLOW);
  if (!fd) {
    if (fd.error() == Error::FileNotFound && !file.linked) return std::nullopt;
    return cannot_read(file, fd.error());
  }
  auto store = read_wallet_store(fd->get(), password);
  if (!store) {
    if (store.error() == Error::ReadError) return cannot_read(file, Error::ReadError);
    return fail(store.error());
  }
  return std::optional<WalletStore>(std::move(*store));
}

// Writes the store's file at `file.resolved`, whose name is replaced, never followed: a link put
// there meanwhile gives way to the file whose lock the caller holds. A failure to write prints
// "Error: cannot write the wallet store <path>: <cause>\n".
Result<void> save_store_file(const WalletStoreFile& file, const WalletStore& store,
                             std::string_view password) {
  auto image = wallet_store_image(store, password);
  if (!image) return fail(image.error());
  auto written = write_file_atomically(file.resolved, *image, 0600);
  if (!written) {
    eprint("Error: cannot write the wallet store {}: {}\n", sanitize_outside_text(file.path),
           file_failure_cause(file.path, written.error()));
  }
  return written;
}

// Takes the lock beside `file.resolved`; see lock_wallet_store.
Result<WalletStoreLock> lock_store_file(const WalletStoreFile& file, std::optional<int> wait_ms) {
  const std::string path = file.resolved + std::string(kWalletLockSuffix);
  // O_NOFOLLOW: a link planted at the lock's name cannot make this create or lock another file.
  auto fd = open_regular_file(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd) {
    if (fd.error() == Error::SymLinkLoop) {
      eprint(
          "Error: the wallet store's lock file {} is a symbolic link, which is refused (it could "
          "make this command create or lock another file); remove the link\n",
          sanitize_outside_text(path));
    } else {
      eprint("Error: cannot open the wallet store's lock file {}: {}\n",
             sanitize_outside_text(path), file_failure_cause(path, fd.error()));
    }
    return fail(fd.error());
  }
  const int raw = fd->release();
  WalletStoreLock lock(raw);
  // Real time, not the replaceable sleeper: the other holder is another process.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(wait_ms ? *wait_ms : wallet_lock_wait_ms(current_settings()));
  while (::flock(raw, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(error_from_errno(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      eprint(
          "Error: another command is changing the wallet store; try again once it has "
          "finished\n");
      return fail(Error::FileBusy);
    }
    // Polled rather than a blocking flock, which could not give up at the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

}  // namespace

Result<std::string> wallet_store_path() { return user_config_file(kWalletStoreFileName); }

std::string wallet_password(const Settings& settings, std::optional<std::string_view> given) {
  if (given) return std::string(*given);
  return settings.value(Setting::WalletPassword);
}

int wallet_lock_wait_ms(const Settings& settings) {
  return settings.int_at_least(Setting::WalletLockWaitMs, 0);  // 0 does not wait
}

Result<WalletStoreFile> resolve_wallet_store_file() {
  auto path = wallet_store_path();
  if (!path) return fail(path.error());
  WalletStoreFile file{*path, *path, false};
  auto target = symlink_target_path(*path);
  if (!target) return cannot_read(file, target.error());
  file.linked = *target != *path;
  file.resolved = in_real_folder(*target);
  struct stat st {};
  if (::stat(file.resolved.c_str(), &st) != 0) {
    const Error e = error_from_errno(errno);
    if (e == Error::FileNotFound && !file.linked) return file;  // a store yet to be made
    return cannot_read(file, e);
  }
  if (!S_ISREG(st.st_mode)) return cannot_read(file, Error::ReadError);
  return file;
}

Result<std::optional<WalletStore>> load_wallet_store_if_present(std::string_view password) {
  auto file = resolve_wallet_store_file();
  if (!file) return fail(file.error());
  return load_store_file(*file, password);
}

Result<WalletStore> load_wallet_store_default(std::string_view password) {
  auto store = load_wallet_store_if_present(password);
  if (!store) return fail(store.error());
  return std::move(*store).value_or(WalletStore{});
}

Result<void> save_wallet_store_default(const WalletStore& store, std::string_view password) {
  if (auto dir = ensure_user_config_dir(); !dir) return fail(dir.error());
  auto file = resolve_wallet_store_file();
  if (!file) return fail(file.error());
  return save_store_file(*file, store, password);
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

Result<WalletStoreLock> lock_wallet_store(std::optional<int> wait_ms) {
  if (auto dir = ensure_user_config_dir(); !dir) return fail(dir.error());
  auto file = resolve_wallet_store_file();
  if (!file) return fail(file.error());
  return lock_store_file(*file, wait_ms);
}

Result<WalletStoreChange> load_wallet_store_for_change(std::string_view password,
                                                       std::optional<int> wait_ms) {
  if (auto dir = ensure_user_config_dir(); !dir) return fail(dir.error());
  auto file = resolve_wallet_store_file();
  if (!file) return fail(file.error());
  auto lock = lock_store_file(*file, wait_ms);
  if (!lock) return fail(lock.error());
  // Read under the lock: what another command saved while this one waited is in it.
  auto store = load_store_file(*file, password);
  if (!store) return fail(store.error());
  return WalletStoreChange{std::move(*store).value_or(WalletStore{}), std::move(*lock),
                           std::move(*file)};
}

Result<void> save_wallet_store_and_release(WalletStoreChange& change, std::string_view password) {
  if (change.file.resolved.empty()) {  // a change that was not loaded here
    auto saved = save_wallet_store_default(change.store, password);
    change.lock.release();
    return saved;
  }
  // Only under the lock: without it a temporary file could be another command's save, still being
  // written.
  if (change.lock.held()) remove_wallet_save_leftovers(change.file.resolved);
  auto saved = save_store_file(change.file, change.store, password);
  change.lock.release();
  return saved;
}

void print_wallet_save_error(Error e) {
  eprint("Error saving wallet store: error.{}\n", error_name(e));
}

Result<CreatedWallet> create_wallet(WalletStore& store, std::string_view label,
                                    std::string_view password, const Seams& seams) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  // The 12 words carry these 128 bits and nothing else: the wallet is as strong as this draw.
  SecretBytes<kMnemonicEntropyLen> entropy;
  if (auto r = seams.random_bytes(entropy.span()); !r) return fail(r.error());
  CreatedWallet created;
  created.mnemonic = mnemonic_from_entropy(entropy.span());
  auto index =
      add_mnemonic_wallet(store, created.mnemonic, label, password, WalletKind::Created, seams);
  if (!index) return fail(index.error());
  created.index = *index;
  created.pubkey = store.entries[*index].pubkey;
  return created;
}

Result<Pubkey> import_wallet_from_file(WalletStore& store, const std::string& path,
                                       std::string_view label, std::string_view password,
                                       const Seams& seams) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  std::array<char, kKeypairFileMaxBytes> text{};
  auto read = read_key_file(path, text);
  auto key = read ? keypair_numbers(std::string_view(text.data(), *read))
                  : Result<SecretBytes<kKeypairNumbers>>(fail(key_file_error(read.error())));
  secure_wipe(std::span<char>(text));  // the digits of the secret key
  if (!key) return fail(key.error());
  auto seed = std::span<const uint8_t>(key->bytes).first<kSeedLen>();
  auto pub = ed25519_public_from_seed(seed);
  if (!pub) return fail(Error::KeyDerivation);
  // A file whose halves disagree would sign as another key than the one it names.
  if (!std::equal(pub->bytes.begin(), pub->bytes.end(), key->bytes.begin() + 32)) {
    return fail(Error::InvalidKeypair);
  }
  auto index = add_wallet(store, seed, label, password, WalletKind::ImportedFile, seams);
  if (!index) return fail(index.error());
  return store.entries[*index].pubkey;
}

Result<Pubkey> import_wallet_from_mnemonic(WalletStore& store, std::string_view phrase,
                                           std::string_view label, std::string_view password,
                                           const Seams& seams) {
  if (auto a = admit(store, label); !a) return fail(a.error());
  auto mnemonic = parse_mnemonic(phrase);
  if (!mnemonic) return fail(mnemonic.error());
  auto index =
      add_mnemonic_wallet(store, *mnemonic, label, password, WalletKind::ImportedMnemonic, seams);
  if (!index) return fail(index.error());
  return store.entries[*index].pubkey;
}

std::string_view wallet_label_fault(std::string_view label) {
  if (!is_printable_text(label)) {
    return "a wallet label holds only letters, marks, numbers, punctuation, symbols and spaces "
           "(no control, format or other invisible character)";
  }
  if (label.empty() || label.size() > kMaxWalletLabelLen) return "a wallet label is 1 to 32 bytes";
  return {};
}

std::string shown_wallet_label(std::string_view label) { return escape_control_bytes(label); }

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
  SecretBytes<32> seed;
  auto n = open_with_password(password, store.entries[index].sealed_seed, seed.span());
  if (!n) return fail(n.error());
  if (*n != kSeedLen) return fail(Error::InvalidSeed);  // `seed` wipes what was opened
  return seed;
}

Result<SecretBytes<32>> decrypt_active_wallet_seed(const WalletStore& store,
                                                   std::string_view password) {
  if (store.entries.empty()) return fail(Error::NoWallets);
  return decrypt_wallet_seed(store, store.active, password);
}

// The texts, not the key bytes: base58 order is not byte order, and the listing is read as text.
bool compare_wallet_addresses(const WalletEntry& a, const WalletEntry& b) {
  return to_base58(a.pubkey) < to_base58(b.pubkey);
}

}  // namespace vmr
