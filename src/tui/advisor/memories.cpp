/*
 * Turns trigger phrases in a text into records held in the context, and mirrors those records in a
 * small binary file. Capturing classifies the text, appends a record and encodes the whole list
 * again, so the file is replaced rather than extended. Loading goes the other way, through one
 * parser that tells two layouts apart by their first byte. The context's record count marks the
 * slots in use, and its dirty flag is cleared once a write succeeds.
 */
#include "tui/advisor/memories.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/little_endian.hpp"
#include "core/strings.hpp"
#include "core/unique_fd.hpp"
#include "core/user_dirs.hpp"

namespace vmr::tui {
namespace {

// Bytes of a record besides its text: current layout, older layout.
constexpr size_t kRecordFixed = 15;
// A 2-byte length, one byte, the kind and a 4-byte time make 8; the current layout adds 1 + 4 + 1
// + 1 bytes, giving 15. Both sums include the length field.
constexpr size_t kOldRecordFixed = 8;

struct TriggerGroup {
  uint8_t kind;
  // Groups with fewer than seven phrases leave empty views at the end, which the matching loop has
  // to skip.
  std::array<std::string_view, 7> phrases;
};

// Checked in this order; the first group with a phrase in the text decides.
constexpr std::array<TriggerGroup, 3> kTriggers = {{
    {1, {"remember this", "remember that", "save this", "note this"}},
    {2, {"thanks", "thank you", "great job", "perfect", "well done", "good work", "love it"}},
    {3, {"please always", "please never", "please don't", "please do not"}},
}};

// At most kMemoriesFileMax bytes of the file; empty when it cannot be read.
std::string read_memories_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  std::string bytes(kMemoriesFileMax, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a real error both stop here, and the bytes read so far are still used.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void save_memories(AdvisorContext& context) {
  if (!ensure_user_config_dir()) return;
  auto path = advisor_memories_path();
  if (!path) return;
  // Written whole through a temporary file, so a crash never leaves half a file.
  const std::vector<uint8_t> bytes = advisor_encode_memories(context);
  if (write_file_atomically(*path, std::span<const uint8_t>(bytes), 0600)) {
    // The early returns and a failed write leave the flag set, so it still tells that the file
    // lags behind the context.
    context.memories_dirty = 0;
  }
}

}  // namespace

std::optional<std::string> advisor_memories_path() {
  return get_appdata_file_path(kMemoriesFileName);
}

void advisor_read_memories(AdvisorContext& context, std::span<const uint8_t> bytes) {
  context.memory_count = 0;
  if (bytes.empty()) return;
  const bool current = bytes[0] == kMemoriesLayoutMarker;
  size_t at = current ? 2 : 1;
  size_t count = 0;
  if (current) {
    if (bytes.size() < 2) return;
    count = bytes[1];
  } else {
    count = bytes[0];
  }
  count = std::min(count, kMemorySlots);
  const size_t fixed = current ? kRecordFixed : kOldRecordFixed;
  const ByteReader data(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (at + 2 > bytes.size()) break;
    const size_t n = data.u16(at);
    // The fixed size already covers the two length bytes. An older record of 3 text bytes at
    // offset 1 therefore needs 1 + 3 + 8 = 12 bytes in the file. A bad length hides where the next
    // record starts, so parsing stops and keeps the records before it.
    if (n > kMemoryText || at + n + fixed > bytes.size()) break;
    MemoryRecord record;
    record.text_length = static_cast<uint16_t>(n);
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at + 2), n, record.text.begin());
    const size_t tail = at + 2 + n;
    record.fixed_a = data.u8(tail);
    record.kind = data.u8(tail + 1);
    record.created = data.u32(tail + 2);
    // An older record ends after its time; the other fields keep the defaults of MemoryRecord.
    if (current) {
      record.fixed_b = data.u8(tail + 6);
      record.extra = data.u32(tail + 7);
      record.fixed_c = data.u8(tail + 11);
      record.rank = data.u8(tail + 12);
    }
    context.memories[context.memory_count++] = record;
    at += n + fixed;
  }
}

void advisor_load_memories(AdvisorContext& context) {
  auto path = advisor_memories_path();
  if (!path) return;
  const std::string bytes = read_memories_file(*path);
  // Nothing read means the context keeps the records it already holds.
  if (bytes.empty()) return;
  advisor_read_memories(context, text_bytes(bytes));
}

std::vector<uint8_t> advisor_encode_memories(const AdvisorContext& context) {
  std::vector<uint8_t> out = {kMemoriesLayoutMarker, 0};
  for (size_t i = 0; i < context.memory_count; ++i) {
    const MemoryRecord& r = context.memories[i];
    if (out.size() + r.text_length + kRecordFixed > kMemoriesFileMax) continue;
    put_u16(out, r.text_length);
    out.insert(out.end(), r.text.begin(), r.text.begin() + r.text_length);
    put_u8(out, r.fixed_a);
    put_u8(out, r.kind);
    put_u32(out, r.created);
    put_u8(out, r.fixed_b);
    put_u32(out, r.extra);
    put_u8(out, r.fixed_c);
    put_u8(out, r.rank);
    // The count byte grows with each record written, so it matches the records that follow even
    // when one was left out.
    ++out[1];
  }
  return out;
}

std::optional<uint8_t> advisor_memory_kind(std::string_view text) {
  for (const TriggerGroup& group : kTriggers) {
    for (std::string_view phrase : group.phrases) {
      if (!phrase.empty() && contains_folded(text, phrase)) return group.kind;
    }
  }
  return std::nullopt;
}

void advisor_capture_memory(AdvisorContext& context, std::string_view text) {
  const auto kind = advisor_memory_kind(text);
  if (!kind) return;
  MemoryRecord record;
  const std::string_view kept = utf8_prefix(text, kMemoryText);
  record.text_length = static_cast<uint16_t>(kept.size());
  std::copy(kept.begin(), kept.end(), record.text.begin());
  record.created = static_cast<uint32_t>(context.state.seams.now_unix_seconds());
  record.kind = *kind;
  auto used = std::span(context.memories).first(context.memory_count);
  if (context.memory_count == kMemorySlots) {
    // Among equal ranks the first is taken, which is the oldest because records are appended.
    // Shifting the later ones down keeps that order and frees the last slot for the new record.
    const auto lowest = std::ranges::min_element(used, {}, &MemoryRecord::rank);
    std::shift_left(lowest, used.end(), 1);
    --context.memory_count;
  }
  context.memories[context.memory_count++] = record;
  context.memories_dirty = 1;
  save_memories(context);
}

}  // namespace vmr::tui
