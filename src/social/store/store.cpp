/*
 * Keeps relay posts in a file that is a header followed by a ring of fixed-size records, and feeds
 * them back to the application. chan_store_open must succeed first; appending, compacting, loading
 * and reading back do nothing on a closed store. An append writes the record at head, then the
 * in-memory index, then the header. The index maps a board tag's hash to its recent slots; it
 * lives only in memory, so chan_store_load rebuilds it from the file, and compaction, which moves
 * records to other slots, empties it.
 */
#include "social/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/hex.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"

namespace vmr {

// The tag is cut to 32 bytes before the comparison, so two tags that share their first 32 bytes
// get the same number. A 0 can therefore mean the first board, an empty tag or a full table.
uint8_t board_table_number(std::vector<std::string>& table, std::string_view tag) {
  if (tag.empty()) return 0;
  tag = tag.substr(0, kBoardTagMax);
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == tag) return static_cast<uint8_t>(i);
  }
  if (table.size() >= kBoardTableMax) return 0;
  table.emplace_back(tag);
  return static_cast<uint8_t>(table.size() - 1);
}

namespace {

// Record layout: magic at 0..3, role, kind, a u16 text length, then time, event key and author
// prefix of 8 bytes each, the board tag in 32..63 and the text from 64. These offsets are the file
// format, so changing one makes existing files unreadable.
constexpr size_t kRoleAt = 4;
constexpr size_t kKindAt = 5;
constexpr size_t kTextLenAt = 6;
constexpr size_t kCreatedAt = 8;
constexpr size_t kKeyAt = 16;
constexpr size_t kAuthorAt = 24;
constexpr size_t kBoardAt = 32;
constexpr size_t kTextAt = 64;
// Covers a record up to the end of its key, 16 + 8, so the seen keys load without reading the
// texts.
constexpr size_t kSeenReadSize = 24;

uint64_t slot_offset(uint32_t slot) {
  // The slot is widened to 64 bits before the multiplication, which keeps the product from
  // wrapping at 32 bits.
  return kChanStoreHeaderSize + uint64_t{slot} * kChanStoreRecordSize;
}

// 64-bit FNV-1a. Bytes are taken as unsigned, so those from 0x80 up are not sign-extended into the
// hash.
uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Tests the first byte and the low bit of the fourth, not the whole magic, so records whose other
// magic bits differ still pass. A slot of zeros fails.
bool is_record(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0xAE && (bytes[3] & 1) != 0;
}

// A whole positional read of `out`; false on an error or a short read.
bool read_at(int fd, std::span<uint8_t> out, uint64_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file, so a slot beyond it counts as a failed read.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The slot of the i-th oldest record.
uint32_t nth_oldest_slot(const ChanStore& store, uint32_t i) {
  // Adding the slot count before subtracting keeps the unsigned sum from going below zero, which
  // relies on count being at most kChanStoreSlots. With head 2 and count 2 the oldest is slot 0;
  // in a full ring with head 5 it is slot 5, the next to be overwritten.
  return (store.head + kChanStoreSlots - store.count + i) % kChanStoreSlots;
}

// The board tag of a record: up to the first NUL, at most 32 bytes.
std::string_view record_board(std::span<const uint8_t> record) {
  const char* tag = reinterpret_cast<const char*>(record.data() + kBoardAt);
  // A tag of the full 32 bytes has no NUL, hence the bounded length.
  return {tag, strnlen(tag, kBoardTagMax)};
}

std::array<uint8_t, kChanStoreHeaderSize> header_bytes(const ChanStore& store) {
  std::array<uint8_t, kChanStoreHeaderSize> h{};
  put_le_at(h, 0, kChanStoreMagic, 4);
  put_le_at(h, 4, store.head, 4);
  put_le_at(h, 8, store.count, 4);
  put_le_at(h, 12, static_cast<uint64_t>(store.newest), 8);
  return h;
}

void report_compaction_aborted(Error e) {
  eprint("vmrchan store: compaction aborted ({}) — cached history may be reduced\n", error_name(e));
}

}  // namespace

// Packs the first 16 hex digits into 64 bits, the first digit highest: "00000000000000ff" gives
// 255. A short id or a non-hex digit gives 0, which the callers treat as no key.
uint64_t chan_event_key(std::string_view id) {
  if (id.size() < 16) return 0;
  uint64_t key = 0;
  for (size_t i = 0; i < 16; ++i) {
    const int d = hex_digit_value(id[i]);
    if (d < 0) return 0;
    key = (key << 4) | static_cast<uint64_t>(d);
  }
  return key;
}

// Reports whether the key is in the ring and, if not, records it over the oldest entry. Key 0 is
// not looked up, so events without a usable id are not taken for duplicates of each other.
bool chan_seen_check(ChanSeenRing& ring, uint64_t key) {
  if (key != 0 && std::find(ring.keys.begin(), ring.keys.end(), key) != ring.keys.end()) {
    return true;
  }
  ring.keys[ring.next] = key;
  ring.next = static_cast<uint8_t>((ring.next + 1) % kChanSeenKeys);
  return false;
}

// Repeats pwrite until all bytes are out, as one call may write fewer. The header goes through
// here too, which compiles only while header and record have the same size.
Result<void> chan_store_write_record(int fd, std::span<const uint8_t, kChanStoreRecordSize> bytes,
                                     uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    // A write of no bytes sets no errno and would loop forever if it were retried.
    if (n == 0) return fail(Error::NoSpaceLeft);
    done += static_cast<size_t>(n);
  }
  return {};
}

void chan_store_write_header(ChanStore& store) {
  if (!store.open) return;
  const auto header = header_bytes(store);
  // A failure is printed but not returned: the records and the state in memory stay usable, while
  // the file's head and count lag behind until a later header write succeeds.
  if (auto w = chan_store_write_record(store.file.get(), header, 0); !w) {
    eprint("vmrchan store: header write failed ({}) — on-disk index is now stale\n",
           error_name(w.error()));
  }
}

Result<void> chan_store_open(ChanStore& store, const std::string& path) {
  // The former store is closed before anything can fail, so after an error the store is closed
  // rather than still on the old file.
  chan_store_close(store);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(error_from_errno(errno));
  ChanStore opened;
  opened.path = path;
  // An empty file, new or not, gets a header for the default state at once, so the next open finds
  // a valid one.
  if (st.st_size == 0) {
    opened.file = std::move(fd);
    opened.open = true;
    const auto header = header_bytes(opened);
    if (auto w = chan_store_write_record(opened.file.get(), header, 0); !w) return fail(w.error());
  } else {
    std::array<uint8_t, kChanStoreHeaderSize> header{};
    if (static_cast<uint64_t>(st.st_size) < kChanStoreHeaderSize ||
        static_cast<uint64_t>(st.st_size) > kChanStoreFileMax || !read_at(fd.get(), header, 0)) {
      return fail(Error::InvalidFormat);
    }
    const ByteReader r(header);
    // Head must name a slot, while count may equal the number of slots when the ring is full. The
    // slot arithmetic relies on both limits.
    if (r.u32(0) != kChanStoreMagic || r.u32(4) >= kChanStoreSlots || r.u32(8) > kChanStoreSlots) {
      return fail(Error::InvalidFormat);
    }
    opened.head = r.u32(4);
    opened.count = r.u32(8);
    opened.newest = r.i64(12);
    opened.file = std::move(fd);
    opened.open = true;
  }
  // The caller's store is replaced only here, once the header is known to be good.
  store = std::move(opened);
  return {};
}

// Resets the whole state, so the path, index and seen keys go along with the descriptor.
void chan_store_close(ChanStore& store) { store = ChanStore{}; }

// Keeps slots oldest first and drops the front one when full, so the newest are at the end where
// chan_store_read_board takes them.
void chan_store_ring_push(ChanStoreBoard& board, uint32_t slot) {
  if (board.ring.size() >= kChanStoreBoardRing) board.ring.erase(board.ring.begin());
  board.ring.push_back(slot);
}

void chan_store_index_add(ChanStoreIndex& index, std::string_view tag, uint32_t slot) {
  if (tag.empty()) return;
  const uint64_t hash = fnv1a64(tag);
  for (ChanStoreBoard& board : index.boards) {
    // Boards are matched by hash alone; tags that collide would share a ring, and
    // chan_store_read_board sorts them out by comparing the tag in each record.
    if (board.hash == hash) {
      chan_store_ring_push(board, slot);
      return;
    }
  }
  // With the table full, a further board gets no index: its records stay in the file and load into
  // the feed, but cannot be read back by board.
  if (index.boards.size() >= kBoardTableMax) return;
  index.boards.push_back({hash, {}});
  chan_store_ring_push(index.boards.back(), slot);
}

// Expects bytes that passed is_record. Values out of range are brought back into it: the text
// length to 256, an unknown role to 1 and an unknown kind to 4. The board number is asked of the
// feed, as the file stores the tag.
FeedItem chan_decode_store_record(std::span<const uint8_t, kChanStoreRecordSize> record,
                                  ChanFeed& feed) {
  const ByteReader r(record);
  FeedItem item;
  item.time = r.i64(kCreatedAt);
  const size_t len = std::min<size_t>(r.u16(kTextLenAt), kFeedTextMax);
  item.text.assign(reinterpret_cast<const char*>(record.data() + kTextAt), len);
  item.role = r.u8(kRoleAt) <= 3 ? r.u8(kRoleAt) : 1;
  item.kind = r.u8(kKindAt) <= 4 ? r.u8(kKindAt) : 4;
  std::copy_n(record.data() + kAuthorAt, item.author.size(), item.author.begin());
  item.board = feed.board_number(record_board(record));
  return item;
}

// Takes role and kind from the item; text, time, key, author and board come from the event.
void chan_store_append(ChanStore& store, const FeedItem& item, const ChanStoreEvent& event) {
  if (!store.open) return;
  ChanStoreRecord record{};
  put_le_at(record, 0, kChanRecordMagic, 4);
  record[kRoleAt] = item.role & 0x3;
  record[kKindAt] = item.kind & 0x7;
  size_t len = 0;
  for (unsigned char c : event.content) {
    if (len == kFeedTextMax) break;
    // Keeps tab, line feed and printable bytes, including those from 128 up that UTF-8 needs, and
    // drops other control bytes. The limit counts kept bytes: "a\rb" is stored as "ab" with length
    // 2.
    if (c == '\t' || c == '\n' || (c >= 32 && c != 127)) record[kTextAt + len++] = c;
  }
  put_le_at(record, kTextLenAt, len, 2);
  put_le_at(record, kCreatedAt, static_cast<uint64_t>(event.created_at), 8);
  put_le_at(record, kKeyAt, chan_event_key(event.id), 8);
  // 16 hex digits make the 8 author bytes. A bad pair zeroes its own byte only, and a shorter
  // author leaves all eight at zero.
  if (event.author.size() >= 16) {
    for (size_t j = 0; j < 8; ++j) {
      const int hi = hex_digit_value(event.author[2 * j]);
      const int lo = hex_digit_value(event.author[2 * j + 1]);
      record[kAuthorAt + j] = hi < 0 || lo < 0 ? 0 : static_cast<uint8_t>(hi << 4 | lo);
    }
  }
  const std::string_view board = event.board.substr(0, kBoardTagMax);
  std::copy(board.begin(), board.end(), record.begin() + kBoardAt);

  // The record goes out before the header, so the header does not announce a record that was never
  // written. If this write fails, index, head and count stay as they were.
  if (!chan_store_write_record(store.file.get(), record, slot_offset(store.head))) return;
  chan_store_index_add(store.index, board, store.head);
  store.newest = std::max(store.newest, event.created_at);
  store.head = (store.head + 1) % kChanStoreSlots;
  if (store.count < kChanStoreSlots) ++store.count;
  chan_store_write_header(store);
}

// Rewrites the file with the oldest record in slot 0. For a full ring with head 3, slot 3 moves to
// 0, slot 4 to 1, and so on, and head becomes 0.
Result<void> chan_store_compact(ChanStore& store) {
  // Equal remainders mean that the oldest record is already in slot 0 and the rest follow in
  // order, so there is nothing to move.
  if (!store.open || store.count == 0 ||
      store.head % kChanStoreSlots == store.count % kChanStoreSlots) {
    return {};
  }
  std::vector<uint8_t> file;
  try {
    file.resize(kChanStoreHeaderSize + size_t{store.count} * kChanStoreRecordSize);
  } catch (const std::bad_alloc&) {
    report_compaction_aborted(Error::OutOfMemory);
    return fail(Error::CompactionAborted);
  }
  for (uint32_t i = 0; i < store.count; ++i) {
    const std::span<uint8_t> place(file.data() + slot_offset(i), kChanStoreRecordSize);
    // The new file is gathered in memory first, so a read error leaves both the file and the store
    // untouched.
    if (!read_at(store.file.get(), place, slot_offset(nth_oldest_slot(store, i)))) {
      report_compaction_aborted(Error::InputOutput);
      return fail(Error::CompactionAborted);
    }
  }
  ChanStore moved_state;
  moved_state.head = store.count % kChanStoreSlots;
  moved_state.count = store.count;
  moved_state.newest = store.newest;
  const auto header = header_bytes(moved_state);
  std::copy(header.begin(), header.end(), file.begin());

  if (auto w = write_file_atomically(store.path, file, 0600); !w) {
    report_compaction_aborted(w.error());
    return fail(Error::CompactionAborted);
  }
  // The path names the new file now; the old descriptor still reads the replaced one.
  UniqueFd reopened(::open(store.path.c_str(), O_RDWR | O_CLOEXEC));
  if (!reopened.valid()) {
    // errno is saved before the store is closed, since closing may change it.
    const Error e = error_from_errno(errno);
    chan_store_close(store);
    report_compaction_aborted(e);
    return fail(Error::CompactionAborted);
  }
  store.file = std::move(reopened);
  store.head = moved_state.head;
  // The slots in the index refer to the old order. chan_store_load has to run again before older
  // posts can be read back by board.
  store.index = {};
  return {};
}

void chan_store_load(ChanStore& store, ChanFeed& feed) {
  if (!store.open || store.count == 0) return;
  store.index = {};
  // Going from oldest to newest gives the feed its posts in order and leaves the newest slots at
  // the end of each board's ring. Unreadable or foreign slots are skipped, not fatal.
  for (uint32_t i = 0; i < store.count; ++i) {
    const uint32_t slot = nth_oldest_slot(store, i);
    ChanStoreRecord record{};
    if (!read_at(store.file.get(), record, slot_offset(slot)) || !is_record(record)) continue;
    const FeedItem item = chan_decode_store_record(record, feed);
    // Raises newest where the records are ahead of the header, as after a failed header write.
    store.newest = std::max(store.newest, item.time);
    feed.push(item);
    chan_store_index_add(store.index, record_board(record), slot);
  }
  const uint32_t recent = std::min<uint32_t>(store.count, kChanSeenKeys);
  // Refills the seen ring from the last records, oldest first, so that later events push out the
  // oldest keys first.
  for (uint32_t i = store.count - recent; i < store.count; ++i) {
    std::array<uint8_t, kSeenReadSize> head{};
    if (!read_at(store.file.get(), head, slot_offset(nth_oldest_slot(store, i)))) continue;
    const uint64_t key = ByteReader(head).u64(kKeyAt);
    if (head[0] != 0xAE || key == 0) continue;
    store.seen.keys[store.seen.next] = key;
    store.seen.next = static_cast<uint8_t>((store.seen.next + 1) % kChanSeenKeys);
  }
}

void chan_store_read_board(ChanStore& store, std::string_view tag, ChanFeed& feed) {
  if (!store.open || tag.empty()) return;
  tag = tag.substr(0, kBoardTagMax);
  const uint64_t hash = fnv1a64(tag);
  const auto board = std::find_if(store.index.boards.begin(), store.index.boards.end(),
                                  [&](const ChanStoreBoard& b) { return b.hash == hash; });
  if (board == store.index.boards.end()) return;
  // Takes the newest slots of the board, at most kChanStoreReadBack of them, and pushes them
  // oldest first.
  const size_t take = std::min(board->ring.size(), kChanStoreReadBack);
  for (size_t i = board->ring.size() - take; i < board->ring.size(); ++i) {
    ChanStoreRecord record{};
    // A slot in the index may have been overwritten by another board's post since the ring
    // wrapped, so the tag in the record itself has to match.
    if (!read_at(store.file.get(), record, slot_offset(board->ring[i])) || !is_record(record) ||
        record_board(record) != tag) {
      continue;
    }
    feed.push(chan_decode_store_record(record, feed));
  }
}

}  // namespace vmr
