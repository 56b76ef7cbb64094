// The user's stated preferences, kept from one run to the next in `agent_memories.bin` in the
// per-user folder: loaded into the advisor's context before each input, and added to when the
// user (or a model answer) says "remember this", sets a standing rule or gives praise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/advisor/advisor_context.hpp"

namespace vmr::tui {

inline constexpr std::string_view kMemoriesFileName = "agent_memories.bin";
// The most of the file that is read, and the longest file written.
inline constexpr size_t kMemoriesFileMax = 16384;
// First byte of the current layout; any other first byte is the record count of the older one.
inline constexpr uint8_t kMemoriesLayoutMarker = 254;

// The file's path; none without a per-user folder.
std::optional<std::string> advisor_memories_path();

// Fills the context's memories from the file, oldest first; a missing, unreadable or damaged
// file gives fewer records or none.
void advisor_load_memories(AdvisorContext& context);

// The records of a file's bytes, in either layout, into the context (its count is replaced).
void advisor_read_memories(AdvisorContext& context, std::span<const uint8_t> bytes);

// The file's bytes for the context's records, in the current layout.
std::vector<uint8_t> advisor_encode_memories(const AdvisorContext& context);

// The kind of memory `text` asks for: 1 an explicit request, 2 praise, 3 a standing rule; none
// when it holds no trigger phrase.
std::optional<uint8_t> advisor_memory_kind(std::string_view text);

// On a trigger phrase in `text`: adds a record of its first 256 bytes (the oldest of the lowest
// rank goes when all 50 slots are used) and rewrites the file. Failures are silent; the record
// then stays in the context with the dirty flag set.
void advisor_capture_memory(AdvisorContext& context, std::string_view text);

}  // namespace vmr::tui
