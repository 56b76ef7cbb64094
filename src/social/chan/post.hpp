// Board posting: one message to a board, a board thread or a channel, signed with the author's key
// pair and handed to the service's publish endpoint.
#pragma once

#include "core/args.hpp"
#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// The buffers of a board post's id preimage and event JSON; an event that does not fit is
// FormatError, never a shortened event.
inline constexpr size_t kPostPreimageCapacity = 2048;
inline constexpr size_t kPostJsonCapacity = 2560;
// Standard input is read once, at most this much, when the content is not on the command line.
inline constexpr size_t kPostStdinMax = 512;
// The further words `reply` passes on after the event id.
inline constexpr size_t kReplyWordsMax = 29;

// The option that names a post's board; with "#<id>" (a reply) it routes a `post` line to the
// boards rather than to a chat room.
inline constexpr OptionSpec kPostBoardOption{"--board", OptionKind::Value, "-b"};

// `post`, `pub`, `publish` with the words after the word: [board] [content] [--board B]
// [--subject S] [--reply-to ID | #ID] [--keypair P] [--kind N] [--channel-id C]; the content comes
// from standard input when no word gives it. Errors: InvalidArgument (a --kind that is not an
// unsigned 16-bit decimal, "Error: Invalid value for --kind: '<word>'\n"), CommandFailed (no
// target, no content, a key pair that does not load or sign, a post the service refused or answered
// with nothing), FormatError (an event too large for its buffers), CurlFailed (the post did not get
// through), or the configuration's error.
CommandResult chan_post(const Context& ctx, Args args);

// `reply`, `rep`: `<event-id> [words...]` posts with "--reply-to" and the id, passing on at most
// 29 further words. MissingArgument without an id.
CommandResult chan_reply(const Context& ctx, Args args);

}  // namespace vmr
