// The relay history store: a fixed-size file that keeps the board events the terminal
// application's relay client accepted, so that board history shows again at the next start
// without asking the relay. A 320-byte header, then a ring of 4,096 slots of 320 bytes; in memory
// an index of each board's newest slots and a ring of recently seen event keys. Every operation
// does nothing on a closed store. Compaction and load run at start-up before the relay client
// starts; appends, the seen ring and read-back run on the relay client's thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "social/store/feed.hpp"

namespace vmr {

inline constexpr uint32_t kChanStoreMagic = 82606;  // 0x000142AE
inline constexpr uint32_t kChanRecordMagic = 0x010142AE;
inline constexpr size_t kChanStoreRecordSize = 320;
inline constexpr size_t kChanStoreHeaderSize = 320;
inline constexpr uint32_t kChanStoreSlots = 4096;
inline constexpr size_t kChanStoreFileMax =
    kChanStoreHeaderSize + kChanStoreSlots * kChanStoreRecordSize;  // 1,311,040
inline constexpr size_t kChanStoreBoardRing = 512;
inline constexpr size_t kChanStoreReadBack = 100;
inline constexpr size_t kChanSeenKeys = 64;

using ChanStoreRecord = std::array<uint8_t, kChanStoreRecordSize>;

// One board of the index: the FNV-1a 64 hash of its tag and its newest slots, newest last.
struct ChanStoreBoard {
  uint64_t hash = 0;
  std::vector<uint32_t> ring;  // at most kChanStoreBoardRing
};

// The per-board index: at most kBoardTableMax boards.
struct ChanStoreIndex {
  std::vector<ChanStoreBoard> boards;
};

// The keys of the most recently accepted events.
struct ChanSeenRing {
  std::array<uint64_t, kChanSeenKeys> keys{};
  uint8_t next = 0;  // the entry to overwrite next
};

struct ChanStore {
  UniqueFd file;
  bool open = false;
  std::string path;    // the file's path, for the compaction's replacement
  int64_t newest = 0;  // the greatest created_at of any record
  uint32_t head = 0;   // the slot the next record goes to
  uint32_t count = 0;  // records stored, at most kChanStoreSlots
  ChanStoreIndex index;
  ChanSeenRing seen;
};

// A relay event as the store keeps it.
struct ChanStoreEvent {
  std::string_view id;      // hexadecimal event id
  std::string_view author;  // hexadecimal public key
  std::string_view board;   // board tag, cut at kBoardTagMax bytes
  std::string_view content;
  int64_t created_at = 0;
};

// Opens the store file at `path` (a new or empty file gets a header with no records, mode 0600)
// and takes head, count and newest from its header. An existing file is refused with
// InvalidFormat when it is shorter than a header or longer than kChanStoreFileMax, or its header
// holds a wrong magic, a head of kChanStoreSlots or more, or a count above kChanStoreSlots.
// Other errors: the file system's.
Result<void> chan_store_open(ChanStore& store, const std::string& path);

// Closes the file and zeroes the state.
void chan_store_close(ChanStore& store);

// The event key: the first 16 hexadecimal digits of `id` as one number; 0 when `id` is shorter or
// they are not all hexadecimal.
uint64_t chan_event_key(std::string_view id);

// The duplicate check: true when `key` is not 0 and among the ring's keys (drop the event);
// otherwise records `key` at the next entry and gives false.
bool chan_seen_check(ChanSeenRing& ring, uint64_t key);

// Writes all 320 bytes at `offset`, repeating partial writes; the first error is returned.
Result<void> chan_store_write_record(int fd, std::span<const uint8_t, kChanStoreRecordSize> bytes,
                                     uint64_t offset);

// Writes the header (magic, head, count, newest) at offset 0; a failure is printed, not returned.
void chan_store_write_header(ChanStore& store);

// The feed item of a record; the board number comes from `feed`'s board table.
FeedItem chan_decode_store_record(std::span<const uint8_t, kChanStoreRecordSize> record,
                                  ChanFeed& feed);

// Indexes `slot` under `tag` (an empty tag, or a 14th board, is not indexed).
void chan_store_index_add(ChanStoreIndex& index, std::string_view tag, uint32_t slot);

// Appends `slot` to a board's ring, dropping the oldest entry of a full one.
void chan_store_ring_push(ChanStoreBoard& board, uint32_t slot);

// Stores an event that the relay client pushed into the feed as `item` (its role and kind). A
// failed record write stores nothing and changes nothing.
void chan_store_append(ChanStore& store, const FeedItem& item, const ChanStoreEvent& event);

// Puts the records oldest first into slots 0..count-1. The records and header go to a new file
// beside the store, which then replaces it, so a failure leaves the file and the state as they
// were. A failure prints "vmrchan store: compaction aborted (<error>) — cached history may be
// reduced" and gives CompactionAborted.
Result<void> chan_store_compact(ChanStore& store);

// Pushes every readable record into the feed, oldest first, rebuilds the index and fills the seen
// ring from the newest records.
void chan_store_load(ChanStore& store, ChanFeed& feed);

// Pushes the newest (at most 100) records of board `tag` into the feed, oldest first.
void chan_store_read_board(ChanStore& store, std::string_view tag, ChanFeed& feed);

}  // namespace vmr
