// Board creation: `board create <name> [description]` announces a new board to the relay as a
// signed kind-40 event (a channel creation) whose tags name the board, sent straight to the relay
// as an EVENT message; the board exists once the relay has accepted it.
#pragma once

#include <cstdint>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// How long board creation waits for the relay's answer, connection included.
inline constexpr uint64_t kBoardCreateWaitMs = 10000;
// The buffers of a board creation event; one that overflows is FormatError.
inline constexpr size_t kBoardContentMax = 256;
inline constexpr size_t kBoardTagsMax = 512;
inline constexpr size_t kBoardEventMax = 2048;

// The words after `board`: "create", the name and an optional description (default "New vmrchan
// board"). Succeeds only when the relay answers ["OK",<id>,true,...]. Errors: InvalidArgument (no
// "create"), MissingArgument (no name), FormatError, CommandFailed (a key pair that does not load
// or sign; the relay's refusal), Timeout (no answer within 10 s), RelayUnreachable, InvalidUrl, or
// the configuration's error.
CommandResult create_board(const Context& ctx, Args args);

}  // namespace vmr
