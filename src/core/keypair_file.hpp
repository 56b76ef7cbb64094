// Keypair files as the Solana command-line tools write them: one JSON array of the 64 bytes of an
// Ed25519 secret key (the 32-byte seed, then its public key), at most 4096 bytes long.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kKeypairFileMaxBytes = 4096;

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

}  // namespace vmr
