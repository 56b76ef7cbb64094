// The wallet store's file and its encryption envelope: the records a store holds in memory, the
// byte layout of the file, the sealed blob that protects the file and every seed inside it, and
// reading and writing one file. Each wallet's seed is sealed on its own with the password, and the
// whole list is sealed again in the file, so the file shows only its magic, a version byte and one
// sealed blob. Where the store lives, the lock that keeps two changing commands apart, and adding
// and unsealing wallets are the store's (wallet_store.hpp).
//
// File: "VELMWALL", the byte 1, then one sealed blob of the plaintext
//   active u8, count u8 (<= 50), then per entry:
//   label length u8 (<= 32), label, public key [32], sealed-seed length u16 (<= 256), sealed seed,
//   kind u8 (0, 1, 2), created i64, has group u8, and when it is 1: group length u8 (<= 32), group.
// Sealed blob (file payload and every sealed seed):
//   version 1 [1], salt [32], nonce [12], plaintext length N u16 [2], ciphertext [N], tag [16].
//   Key derivation: PBKDF2-HMAC-SHA512 of the password and the salt, 10000 iterations, one 64-byte
//   block of which the first 32 bytes are the key. Cipher: AES-256-GCM with the 12-byte nonce, no
//   associated data and the 16-byte tag. Every sealing draws a fresh salt and nonce, so no
//   (key, nonce) pair is used twice and the same store saved twice gives two different files.
// All integers are little-endian. The password is any byte string, the empty one included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMaxWallets = 50;
inline constexpr size_t kMaxWalletLabelLen = 32;
inline constexpr size_t kMaxWalletGroupLen = 32;
inline constexpr size_t kMaxSealedSeedLen = 256;
inline constexpr size_t kSealedBlobOverhead = 63;  // version, salt, nonce, length, tag
inline constexpr size_t kMaxStorePlaintext = 16384;
inline constexpr size_t kMaxStoreFileRead = 32768;
inline constexpr uint32_t kWalletKeyIterations = 10000;

// How a wallet came into the store; the numbers are written to the file.
enum class WalletKind : uint8_t {
  Created = 0,           // from a fresh recovery phrase
  ImportedFile = 1,      // from a keypair file
  ImportedMnemonic = 2,  // from a typed recovery phrase
};

// One wallet. Plain data: the wallet commands rename, group and delete entries in place.
struct WalletEntry {
  int64_t created = 0;  // Unix seconds when the wallet was added
  std::string label;    // 1 to 32 bytes, unique within a store (a loaded empty label is kept)
  Pubkey pubkey;
  std::vector<uint8_t> sealed_seed;  // sealed blob of the 32-byte seed (95 bytes), at most 256
  WalletKind kind = WalletKind::Created;
  std::string group;  // bundle name, at most 32 bytes; empty means no group
};

// The decrypted store. `active` is not checked against the number of entries on load; the
// operations that use it report InvalidIndex.
struct WalletStore {
  std::vector<WalletEntry> entries;  // at most 50
  uint8_t active = 0;
};

// ---- The sealed blob

// The blob key: the first 32 bytes of PBKDF2-HMAC-SHA512(password, salt, 10000, 64 bytes).
Result<SecretBytes<32>> derive_wallet_key(std::string_view password,
                                          std::span<const uint8_t, 32> salt);

// Writes the sealed blob of `plaintext` into `out` and returns its length, N + 63; returns 0 and
// writes nothing when `out` is shorter, N exceeds 65535 or the cipher refuses.
size_t seal_wallet_blob(std::span<const uint8_t, 32> key, std::span<const uint8_t> plaintext,
                        std::span<const uint8_t, 32> salt, std::span<const uint8_t, 12> nonce,
                        std::span<uint8_t> out);

// Opens a sealed blob into `out` and returns the plaintext length N, or none when the blob is
// 62 bytes or shorter, its version is not 1, it is shorter than N + 63, N exceeds `out`, or it
// does not authenticate with `key`. Bytes after the tag are ignored.
std::optional<size_t> open_wallet_blob(std::span<const uint8_t, 32> key,
                                       std::span<const uint8_t> blob, std::span<uint8_t> out);

// Seals `plaintext` under `password` with a fresh random salt and nonce into `out` and returns
// the blob's length. EncryptionFailed when the random source, the key derivation or the cipher
// refuses, or `out` is too short.
Result<size_t> seal_with_password(std::string_view password, std::span<const uint8_t> plaintext,
                                  std::span<uint8_t> out);

// Opens a blob sealed under `password` into `out` and returns the plaintext length. Errors:
// InvalidBlob (62 bytes or fewer, or blob version not 1), DecryptionFailed (the key derivation
// refuses, the blob is cut short, its plaintext is longer than `out`, or it does not authenticate:
// the cipher cannot tell a wrong password from a changed byte).
Result<size_t> open_with_password(std::string_view password, std::span<const uint8_t> blob,
                                  std::span<uint8_t> out);

// ---- One store file

// Reads the store at `path`, opened without waiting (core/regular_file.hpp). Errors: FileNotFound
// (cannot be opened), ReadError (not a regular file: a folder, a FIFO, a device; or reading
// fails), InvalidFormat
// (shorter than 9 bytes, wrong magic, blob shorter than 63 bytes or blob version not 1),
// UnsupportedVersion (file version not 1), StoreDamaged (the file is not exactly as long as its
// blob's length field says, cut short or with bytes after the tag, or that length is over 16384),
// WrongPassword (a whole blob that does not open: the cipher cannot tell a wrong password from a
// changed byte), InvalidData (the plaintext breaks the layout).
Result<WalletStore> load_wallet_store(const std::string& path, std::string_view password);

// The same for a store file the caller has opened: its bytes read and checked as load_wallet_store
// does from ReadError on.
Result<WalletStore> read_wallet_store(int fd, std::string_view password);

// The bytes of the store's file: the magic, the version and the sealed plaintext, sealed with a
// fresh salt and nonce. Errors: StoreFull (more than 50 entries), InvalidData (an entry outside
// the layout's limits), BufferTooSmall (plaintext over 16384 bytes), EncryptionFailed.
Result<std::vector<uint8_t>> wallet_store_image(const WalletStore& store,
                                                std::string_view password);

// Writes the store to `path` atomically: a private temporary file (0600) in the same folder is
// written, flushed to disk and renamed over the old file, so a failed or interrupted save leaves
// the previous store whole. Missing folders leading to the file are created with mode 0700. When
// `path` is a symbolic link, the file it leads to is the one replaced (symlink_target_path), and
// the link stays. Errors: StoreFull (more than 50 entries), InvalidData (an entry outside the
// layout's limits), BufferTooSmall (plaintext over 16384 bytes), EncryptionFailed, file-system
// errors (SymLinkLoop for a chain of links that does not end).
Result<void> save_wallet_store(const WalletStore& store, const std::string& path,
                               std::string_view password);

// Removes the temporary files that saves to `path` left when they were killed before their
// rename ("<file name>.tmp-" and six characters, beside it, or beside the file that a link at
// `path` leads to). Best effort. Only a caller that knows
// no save to `path` is under way (the holder of the store's lock) may call it.
void remove_wallet_save_leftovers(const std::string& path);

// Test hook: when set, the next saves stop after writing this many bytes of the temporary file
// and fail with InputOutput, leaving the temporary file behind as a crash would. nullopt restores
// normal saving.
void set_wallet_save_interruption_for_testing(std::optional<size_t> after_bytes);

}  // namespace vmr
