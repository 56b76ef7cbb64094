// The encrypted multi-wallet store as the commands use it: up to 50 named Ed25519 wallets in one
// password-protected file in the per-user folder, the lock that keeps two changing commands from
// losing each other's change, and the operations that add, find and unseal wallets. The file's
// layout and its encryption envelope are wallet_file.hpp's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base58.hpp"
#include "core/bip39.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/seams.hpp"
#include "core/wallet_file.hpp"

namespace vmr {

class Settings;

inline constexpr std::string_view kWalletStoreFileName = "wallets.enc";

// The store's path in the per-user folder: user_config_file("wallets.enc").
Result<std::string> wallet_store_path();

// The store's password: `given` when there is one (an empty one included), else the
// WalletPassword of `settings` (the command's; VELMOR_WALLET_PASSWORD), else the empty password.
// Every command that opens the store (the wallet commands, the imageboard's wallets) reads it, so
// they all open the same file.
std::string wallet_password(const Settings& settings, std::optional<std::string_view> given);

// How long a changing command waits for the store's lock: the WalletLockWaitMs of `settings`
// (VELMOR_WALLET_LOCK_WAIT_MS, milliseconds) when it holds a whole number of at least 0, else 10 s.
int wallet_lock_wait_ms(const Settings& settings);

// ---- The store's file. A command finds it once (resolve_wallet_store_file): a link at the
// store's path is followed to the file it leads to, and the lock, the load and the save of that
// command all use that one file, so that a link changed meanwhile cannot make a command lock one
// file and read or write another. It must be a regular file: a FIFO, a device or a folder there
// is refused at once, never waited on. A failure of the file prints a line that names the store's
// path and the cause (file_failure_cause, core/regular_file.hpp) before the error goes back:
//   "Error: cannot read the wallet store <path>: <cause>\n"  (FileNotFound, ReadError)
//   "Error: cannot write the wallet store <path>: <cause>\n" (the file system's error)
// The errors keep a load's names: FileNotFound for a store that cannot be opened (a link loop, a
// link to a missing file, no permission), ReadError for one that is not a regular file.

// The store's file as one command uses it.
struct WalletStoreFile {
  std::string path;      // wallet_store_path(): the name the user knows, and the messages give
  std::string resolved;  // the file its links lead to, in its folder's real path; not a link
  bool linked = false;   // a symbolic link is at `path`
};

// Finds the store's file. Nothing there (and no link) is no error: a store yet to be made.
// Errors, each after its line: FileNotFound (the link cannot be followed: a loop, a link to a
// missing file; or the path cannot be looked at), ReadError (not a regular file); NoHome.
Result<WalletStoreFile> resolve_wallet_store_file();

// Loads the store at wallet_store_path() (resolve_wallet_store_file, then the file it found);
// none when there is no store file. A store that exists but cannot be opened is an error, so
// that no caller saves an empty store over the wallets.
Result<std::optional<WalletStore>> load_wallet_store_if_present(std::string_view password);

// The same, an empty store when there is no store file.
Result<WalletStore> load_wallet_store_default(std::string_view password);

// Creates the per-user folder (0700) and saves the store to the file wallet_store_path() leads
// to.
Result<void> save_wallet_store_default(const WalletStore& store, std::string_view password);

// ---- Changing the store. Two commands that each load, change and save would lose one side's
// change (a created wallet whose seed then exists nowhere), so every command that changes the
// store holds its lock from before it loads until its save has been renamed into place: an
// exclusive flock on the file beside the store's file, named as it is with ".lock" added
// ("wallets.enc.lock"). Beside the file, not beside a link to it: two folders whose stores link
// to one file share one lock. The lock belongs to the open descriptor, so it is released on
// every path, a crash included. Readers that never save take no lock; the save's rename keeps
// every read whole.
// The lock is a file of its own, not the store: a save renames a new file over the store, and a
// lock held on the old one would not be seen by a command that opens the new one.

inline constexpr std::string_view kWalletLockSuffix = ".lock";

// The held lock; releases it when destroyed or released.
class WalletStoreLock {
 public:
  WalletStoreLock() = default;
  explicit WalletStoreLock(int fd) : fd_(fd) {}
  WalletStoreLock(WalletStoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WalletStoreLock& operator=(WalletStoreLock&& other) noexcept;
  WalletStoreLock(const WalletStoreLock&) = delete;
  WalletStoreLock& operator=(const WalletStoreLock&) = delete;
  ~WalletStoreLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Takes the lock of the store at wallet_store_path() (resolve_wallet_store_file), creating the
// per-user folder (0700) and the lock file (0600) when missing, and waits up to `wait_ms` (real
// time) while another command holds it; without `wait_ms` (code that has no Context),
// wallet_lock_wait_ms of the installed snapshot. Errors: those of resolve_wallet_store_file;
// FileBusy after printing "Error: another command is changing the wallet store; try again once it
// has finished\n"; the file-system error when the folder or the file cannot be made, the file's
// also after a line naming the lock file and why (SymLinkLoop: a link at its name is refused,
// never followed; NotRegularFile: a FIFO, a device or a socket is refused, never waited on).
Result<WalletStoreLock> lock_wallet_store(std::optional<int> wait_ms = std::nullopt);

// A store loaded for a change, with the lock that keeps other changing commands out and the file
// both belong to.
struct WalletStoreChange {
  WalletStore store;
  WalletStoreLock lock;
  WalletStoreFile file;
};

// Creates the per-user folder, finds the store's file (resolve_wallet_store_file), takes its lock
// and loads it (an empty store when there is none). Errors: those of the three steps (the lock is
// released when the load fails).
Result<WalletStoreChange> load_wallet_store_for_change(std::string_view password,
                                                       std::optional<int> wait_ms = std::nullopt);

// Saves `change.store` to `change.file` and then releases the lock, whatever the save gave. The
// file's name is replaced, never followed, so the file written is the one that was locked and
// read. The store stays readable in `change` afterwards. Before saving, it removes the temporary
// files that killed saves left beside the store ("wallets.enc.tmp-" and six characters): only a
// holder of the lock can know that no save is writing one.
Result<void> save_wallet_store_and_release(WalletStoreChange& change, std::string_view password);

// Prints "Error saving wallet store: error.<Name>\n" on standard error as one message.
void print_wallet_save_error(Error e);

// ---- Adding, finding and unsealing wallets. Every operation leaves the store unchanged when it
// fails; saving the changed store is the caller's step. Adding checks, in order: StoreFull (50
// wallets), InvalidLabel (wallet_label_fault), DuplicateLabel; then KeyDerivation,
// DuplicatePubkey (the key is already in the store), EncryptionFailed. New entries get the
// current time of `seams` (a command passes its Context's; none: core's clock) and no group; the
// first wallet of a store becomes the active one.

struct CreatedWallet {
  Mnemonic mnemonic;  // shown to the user once, never stored
  Pubkey pubkey;
  size_t index = 0;
};

// Adds a wallet made from a fresh 12-word phrase (16 random bytes of entropy), derived along
// m/44'/501'/0'/0', the entropy drawn from the random source of `seams`. Kind Created.
Result<CreatedWallet> create_wallet(WalletStore& store, std::string_view label,
                                    std::string_view password, const Seams& seams = {});

// Adds the key of a keypair file, read as every key file is (read_key_file): at most 4096 bytes,
// FileNotFound when the file cannot be opened, InvalidKeypair at once when it is not a regular
// file (a FIFO, a device, a folder), ReadError. Every maximal run of digits is one decimal number,
// any other byte a separator; the first 64 numbers are the key (later ones are ignored). Fewer than
// 64, one above 255, or a public half that is not the key of the seed half: InvalidKeypair. Kind
// ImportedFile.
Result<Pubkey> import_wallet_from_file(WalletStore& store, const std::string& path,
                                       std::string_view label, std::string_view password,
                                       const Seams& seams = {});

// Adds the wallet of a typed 12- or 24-word phrase (parse_mnemonic: 12 or 24 listed words with a
// valid checksum, else InvalidMnemonic), its seed made from the whole phrase, derived along
// m/44'/501'/0'/0'. Kind ImportedMnemonic.
Result<Pubkey> import_wallet_from_mnemonic(WalletStore& store, std::string_view phrase,
                                           std::string_view label, std::string_view password,
                                           const Seams& seams = {});

// Why `label` cannot name a wallet, as a line's words after "Error: "; empty when it can. A label
// is 1 to 32 bytes of characters the escaper shows as they are (is_printable_text): letters,
// marks, numbers, punctuation, symbols and spaces, never a control, a format character (a
// bidirectional override, a zero-width space) or a line break, which would reorder or hide the
// address printed after it. Every command that names a wallet (create, import, rename) checks it.
std::string_view wallet_label_fault(std::string_view label);

// A stored label (or bundle group) as it is printed: what the escaper does not show escaped
// (escape_control_bytes), since a store written before labels were checked may hold anything.
std::string shown_wallet_label(std::string_view label);

// The index of the first entry whose label equals `label` byte for byte.
std::optional<size_t> find_wallet_by_label(const WalletStore& store, std::string_view label);
// The index of the first entry with public key `key`.
std::optional<size_t> find_wallet_by_pubkey(const WalletStore& store, const Pubkey& key);

// Unseals the 32-byte seed of entry `index`. Errors: InvalidIndex (no such entry), InvalidBlob
// (sealed seed of 62 bytes or fewer, or blob version not 1), DecryptionFailed (wrong password or
// damaged blob), InvalidSeed (the plaintext is not 32 bytes).
Result<SecretBytes<32>> decrypt_wallet_seed(const WalletStore& store, size_t index,
                                            std::string_view password);

// The seed of the active wallet: NoWallets on an empty store, else decrypt_wallet_seed(active).
Result<SecretBytes<32>> decrypt_active_wallet_seed(const WalletStore& store,
                                                   std::string_view password);

// The listing order: true when a's base58 address sorts before b's (byte order, a prefix first).
bool compare_wallet_addresses(const WalletEntry& a, const WalletEntry& b);

}  // namespace vmr
