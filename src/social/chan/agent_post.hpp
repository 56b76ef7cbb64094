// Agent posts: `post-swarm` (`swarm-post`) publishes a post on behalf of an automated agent, its
// content from standard input and the agent's metadata (persona, motive, action, agent number,
// post number, gap) as tags, through the same publish endpoint as board posts. The board's
// channel is looked up on the service and kept in a small process-wide cache.
//
// Apart from a number option that does not read, a curl that cannot start and a failed signature,
// every failure is reported and the command ends successfully, so that an agent loop calling it
// keeps running.
#pragma once

#include <cstddef>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// The content read from standard input, at most; a longer one is refused, never cut.
inline constexpr size_t kAgentPostStdinMax = 4096;
// The buffers of an agent post: escaped content, tags, id preimage, event JSON.
inline constexpr size_t kAgentContentMax = 8192;
inline constexpr size_t kAgentTagsMax = 1024;
inline constexpr size_t kAgentPreimageMax = 16384;
inline constexpr size_t kAgentEventMax = 20480;
// The channel cache: boards of at most 32 bytes, ids of exactly 64 characters, at most 8 boards.
inline constexpr size_t kChannelCacheBoards = 8;

// The words after `post-swarm`. Errors: InvalidArgument, before anything is read or sent, for an
// --agent-id or --post-n that is not an unsigned 32-bit decimal, a --kind not an unsigned 16-bit
// one, a --ts-ms not a signed 64-bit one or a --gap-pct not a finite number ("Error: Invalid value
// for <option>: '<word>'\n"); CommandFailed (curl does not start; signing fails).
CommandResult chan_agent_post(const Context& ctx, Args args);

// Test hook: empties the channel cache.
void clear_channel_cache_for_testing();

}  // namespace vmr
