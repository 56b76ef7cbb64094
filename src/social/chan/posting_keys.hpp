// Local posting keys: `keygen` makes a new Ed25519 posting key in a file of its own, and `sign`
// turns content from standard input into a complete signed kind-42 event with that key and prints
// it, so that the key never leaves the machine.
//
// A posting key file is the 32-byte seed as 64 lower-case hexadecimal digits and "\n", mode 0600,
// never replaced once made; readers accept either case and surrounding spaces, tabs, CR and LF.
// Only the public key (keygen) and the event (sign) go to standard output.
#pragma once

#include <cstddef>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// At most this much of a key file is read.
inline constexpr size_t kPostingKeyReadMax = 200;
// The content `sign` reads from standard input, at most.
inline constexpr size_t kSignContentMax = 65536;

// `keygen --out <path>`: creates the key file (PathAlreadyExists when something is there) and
// prints the public key in hexadecimal. MissingArgument without --out.
CommandResult chan_keygen(const Context& ctx, Args args);

// `sign --seed-file <path> [--reply-to <id>] [--tag <k> <v>]...`: prints the signed event JSON.
// Errors: InvalidArgument (an unknown or incomplete argument), MissingArgument (no key file, no
// tag, empty content), BadKeyFile, the key file's open and read errors, StreamTooLong.
CommandResult chan_sign(const Context& ctx, Args args);

}  // namespace vmr
