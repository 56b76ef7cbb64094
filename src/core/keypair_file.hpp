// Keypair files as the Solana command-line tools write them: one JSON array of the 64 bytes of an
// Ed25519 secret key (the 32-byte seed, then its public key), at most 4096 bytes long.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kKeypairFileMaxBytes = 4096;

// Where reading a key file stopped, and why.
struct KeyFileFailure {
  enum class Step { Open, Type, Read };
  Step step;
  // Open: the open's own error (FileNotFound, AccessDenied, ...); Type: IsDir for a folder,
  // InvalidKeypair for anything else that is not a regular file; Read: the read's error.
  Error error;
};

// The Solana tools' default key file, "~/.config/solana/id.json" with "~" read as HOME; none when
// HOME is unset or empty, so that a file planted in the working directory never becomes the signer.
std::optional<std::string> default_keypair_path();

// Reads the key file at `path` into `buffer` (at most its size) and returns how many bytes it
// holds. Every key file is read this way: the open never waits (a FIFO without a writer cannot
// hold it) and only a regular file is read, so a pipe or a device (/dev/zero, /dev/stdin) is
// refused at once. Prints nothing; the caller wipes `buffer`.
std::expected<size_t, KeyFileFailure> read_key_file(std::string_view path, std::span<char> buffer);

// Loads the key pair in `path` (relative to the working directory; no "~" expansion). Checks run
// in this order, the first failure winning:
//   open fails           -> prints "Error opening keypair file '<path>': error.<Name>\n" (Name from
//                           the open) and returns FileNotFound, whatever the open's error was;
//   not a regular file   -> (a FIFO, a device, a socket; never waited on) prints "Error opening
//                           keypair file '<path>': not a regular file\n", InvalidKeypair;
//   over 4096 bytes      -> FileTooBig; another read error (IsDir, ...) is returned as it is;
//   not a JSON array of non-negative integers below 2^64, with nothing but white space around
//   it (fractions and exponents count as not integers) -> InvalidJsonFormat;
//   not 64 elements      -> InvalidKeyLength;
//   an element above 255 -> InvalidByteValue;
//   no key from the seed -> InvalidSecretKey;
//   bytes 32..63 differ from the seed's public key -> PublicKeyMismatch.
// Only the open failures print. The file's bytes and the parsed seed are wiped before returning.
Result<Keypair> load_keypair_file(std::string_view path);

// The key pair of a key file's text, checked as load_keypair_file checks it from
// InvalidJsonFormat on. The parsed bytes are wiped before returning; the caller wipes `text`.
Result<Keypair> keypair_from_file_text(std::string_view text);

}  // namespace vmr
