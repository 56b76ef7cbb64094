/*
 * Runs the relay history store against real files and checks both its memory state and the bytes
 * on disk. The fixture opens a new store under a temporary directory; tests fill it through
 * append(), close and open it again to prove that state comes back from the header, and collect
 * what load and read-back push in a recording feed. Event ids, keys and created_at all derive from
 * one number, so an item's time tells which append it came from. Raw reads and writes at 320-byte
 * offsets bypass the store to inspect slots or plant damaged data.
 */
#include "social/store/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/little_endian.hpp"
#include "support/captured_stderr.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

// The terminal application's feed as the store sees it.
class RecordingFeed : public ChanFeed {
 public:
  void push(const FeedItem& item) override { items.push_back(item); }
  // Numbers follow the order in which tags are first seen, so the order of records in the file
  // decides them.
  uint8_t board_number(std::string_view tag) override { return board_table_number(boards, tag); }
  std::vector<FeedItem> items;
  std::vector<std::string> boards;
};

// The number fills the first 16 of 64 digits, the part chan_event_key reads, so the key of
// hex_id(3) is 3.
std::string hex_id(uint64_t n) { return fmt::format("{:016x}{:048x}", n, 0); }

class StoreTest : public ::testing::Test {
 protected:
  // EXPECT is used because ASSERT returns from its function, which a constructor does not allow.
  StoreTest() : path_(testing::make_temp_dir() + "/history.store") {
    EXPECT_TRUE(chan_store_open(store_, path_));
  }

  // Appends an event of board `board` whose id and created_at are `n`.
  void append(std::string_view board, uint64_t n, std::string_view content = "post") {
    // The event holds only views, so the id string has to outlive the call.
    const std::string id = hex_id(n);
    chan_store_append(store_, FeedItem{.role = 1, .kind = 4},
                      {id, "00112233445566778899", board, content, static_cast<int64_t>(n)});
  }
  // Closing zeroes the state, so head, count and newest afterwards come from the file, and the
  // index stays empty until a load. A failed ASSERT here leaves only this helper, not the test
  // that called it.
  void reopen() {
    chan_store_close(store_);
    ASSERT_TRUE(chan_store_open(store_, path_));
  }
  // A raw record in slot `slot` of the file.
  std::vector<uint8_t> slot_bytes(uint32_t slot) {
    // Slot n starts at 320 + n * 320, after the header: slot 1 is bytes 640 to 959.
    const std::string file = testing::read_file(path_);
    return {file.begin() + 320 + slot * 320, file.begin() + 320 + (slot + 1) * 320};
  }
  // Changes the file only; the open store keeps its old head and count until reopen() reads the
  // header again.
  void write_header(uint32_t magic, uint32_t head, uint32_t count) {
    std::vector<uint8_t> h;
    put_u32(h, magic);
    put_u32(h, head);
    put_u32(h, count);
    put_u64(h, 0);
    h.resize(320, 0);
    ASSERT_EQ(::pwrite(store_.file.get(), h.data(), h.size(), 0), 320);
  }

  std::string path_;
  ChanStore store_;
  RecordingFeed feed_;
};

TEST_F(StoreTest, NewFileHasAnEmptyHeaderAndOwnerOnlyMode) {
  const std::string file = testing::read_file(path_);
  ASSERT_EQ(file.size(), 320u);
  EXPECT_EQ(ByteReader(text_bytes(file)).u32(0), kChanStoreMagic);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(store_.open);
  EXPECT_EQ(store_.count, 0u);
}

TEST_F(StoreTest, AppendLoadAndReadBack) {
  // The literal is split because a hexadecimal escape takes in all hexadecimal digits after it,
  // and both b and c are such digits. Load drops bytes 0x01 and 0x7f but keeps the tab and
  // newline.
  append("b", 5,
         std::string("a\x01"
                     "b\x7f"
                     "c\td\n",
                     8));
  append("b", 3, std::string(300, 'x'));
  append(std::string(32, 'T'), 9);
  reopen();
  EXPECT_EQ(store_.head, 3u);
  EXPECT_EQ(store_.count, 3u);
  EXPECT_EQ(store_.newest, 9);
  ASSERT_TRUE(chan_store_compact(store_));
  chan_store_load(store_, feed_);
  ASSERT_EQ(feed_.items.size(), 3u);
  EXPECT_EQ(feed_.items[0].text, "abc\td\n");
  // The item with time 5 precedes the one with time 3: oldest first means order of appending, not
  // of created_at.
  EXPECT_EQ(feed_.items[0].time, 5);
  EXPECT_EQ(feed_.items[0].role, 1);
  EXPECT_EQ(feed_.items[0].kind, 4);
  EXPECT_EQ(feed_.items[0].author,
            (std::array<uint8_t, 8>{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(feed_.items[1].text, std::string(256, 'x'));
  EXPECT_EQ(feed_.boards, (std::vector<std::string>{"b", std::string(32, 'T')}));
  EXPECT_EQ(feed_.items[2].board, 1);
  // The seen ring knows the loaded events.
  EXPECT_TRUE(chan_seen_check(store_.seen, chan_event_key(hex_id(3))));

  feed_.items.clear();
  // Read-back finds this board only because the load above rebuilt the index.
  chan_store_read_board(store_, std::string(32, 'T'), feed_);
  ASSERT_EQ(feed_.items.size(), 1u);
  EXPECT_EQ(feed_.items[0].time, 9);
  chan_store_read_board(store_, "unknown", feed_);
  EXPECT_EQ(feed_.items.size(), 1u);
}

TEST_F(StoreTest, RingIndexAndSeenBounds) {
  // The 4,097th append overwrites slot 0 and count stays 4,096.
  for (uint64_t n = 1; n <= 4097; ++n) append("b", n);
  EXPECT_EQ(store_.count, 4096u);
  EXPECT_EQ(store_.head, 1u);
  EXPECT_EQ(ByteReader(slot_bytes(0)).i64(8), 4097);
  // A board's 513th record drops its oldest index entry.
  ASSERT_EQ(store_.index.boards.size(), 1u);
  // Record n sits in slot (n - 1) % 4096. The newest 512 are records 3586 to 4097, so the ring
  // runs from slot 3585 through 4095 and ends with slot 0.
  EXPECT_EQ(store_.index.boards[0].ring.size(), 512u);
  EXPECT_EQ(store_.index.boards[0].ring.back(), 0u);
  EXPECT_EQ(store_.index.boards[0].ring.front(), 3585u);
  // Read-back takes the newest 100, oldest first.
  chan_store_read_board(store_, "b", feed_);
  ASSERT_EQ(feed_.items.size(), 100u);
  // 4097 - 99 = 3998 is the oldest of the newest 100.
  EXPECT_EQ(feed_.items.front().time, 3998);
  EXPECT_EQ(feed_.items.back().time, 4097);

  // A 14th distinct board is stored but not indexed, and its read-back finds nothing.
  for (int b = 0; b < 12; ++b) append(fmt::format("board{}", b), 5000 + b);
  const uint32_t before = store_.count == 4096 ? store_.head : 0;
  append("extra", 6000);
  EXPECT_EQ(store_.head, before + 1);
  EXPECT_EQ(ByteReader(slot_bytes(before)).i64(8), 6000);
  EXPECT_EQ(store_.index.boards.size(), 13u);
  feed_.items.clear();
  chan_store_read_board(store_, "extra", feed_);
  EXPECT_TRUE(feed_.items.empty());

  // Keys: a short or non-hexadecimal id gives 0, never seen; the 65th newer key pushes the
  // oldest out.
  EXPECT_EQ(chan_event_key("0123456789abcde"), 0u);
  EXPECT_EQ(chan_event_key("0123456789abcdeg"), 0u);
  EXPECT_EQ(chan_event_key("0123456789ABCDEF99"), 0x0123456789ABCDEFu);
  ChanSeenRing ring;
  // A new ring is filled with zeros, so without the exception for key 0 the first unreadable id
  // would count as a duplicate.
  EXPECT_FALSE(chan_seen_check(ring, 0));
  EXPECT_FALSE(chan_seen_check(ring, 0));
  for (uint64_t k = 1; k <= 64; ++k) EXPECT_FALSE(chan_seen_check(ring, k));
  EXPECT_TRUE(chan_seen_check(ring, 3));
  // A hit does not renew a key: 1 is found here, yet 65 still pushes it out next.
  EXPECT_TRUE(chan_seen_check(ring, 1));
  EXPECT_FALSE(chan_seen_check(ring, 65));
  EXPECT_FALSE(chan_seen_check(ring, 1));  // the oldest key, pushed out by 65: accepted again
  // Taking 1 again overwrote the entry of 2, so 3 is still held.
  EXPECT_TRUE(chan_seen_check(ring, 3));
}

TEST_F(StoreTest, CompactionMovesOldestFirst) {
  struct Case {
    const char* label;
    uint32_t appends;  // records written, from created_at 1
    uint32_t head;     // then the header's head and count
    uint32_t count;
    bool moved;
    int64_t slot0;  // created_at in slot 0 after the compaction
  };
  // In the second case records 4097 to 4101 took slots 0 to 4, leaving record 6 in slot 5 as the
  // oldest, which has to move to slot 0. In the other two the oldest record is already in slot 0
  // and the file must keep its bytes.
  const Case cases[] = {
      {"head 0, full", 4096, 0, 4096, false, 1},
      {"head 5, full", 4101, 5, 4096, true, 6},
      {"head 10, count 10", 10, 10, 10, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    chan_store_close(store_);
    ::unlink(path_.c_str());
    ASSERT_TRUE(chan_store_open(store_, path_));
    for (uint64_t n = 1; n <= c.appends; ++n) append("b", n);
    ASSERT_EQ(store_.head, c.head);
    ASSERT_EQ(store_.count, c.count);
    const std::string before = testing::read_file(path_);
    ASSERT_TRUE(chan_store_compact(store_));
    // A full store wraps to head 0, while 10 records give head 10.
    EXPECT_EQ(store_.head, c.count % 4096);
    EXPECT_EQ(testing::read_file(path_) != before, c.moved);
    EXPECT_EQ(ByteReader(slot_bytes(0)).i64(8), c.slot0);
    reopen();
    EXPECT_EQ(store_.head, c.count % 4096);
    feed_.items.clear();
    chan_store_load(store_, feed_);
    ASSERT_EQ(feed_.items.size(), c.count);
    EXPECT_EQ(feed_.items.front().time, c.slot0);
    EXPECT_EQ(feed_.items.back().time, static_cast<int64_t>(c.appends));
  }
}

TEST_F(StoreTest, FailedCompactionLeavesTheFileAsItWas) {
  for (uint64_t n = 1; n <= 20; ++n) append("b", n);
  // With head 15 and count 10 the live records are in slots 5 to 14, so the compaction has to
  // write and can meet the failure set below.
  write_header(kChanStoreMagic, 15, 10);  // records 6..15 oldest first, not in slots 0..9
  reopen();
  const std::string before = testing::read_file(path_);
  set_atomic_write_interruption_for_testing(1000);
  CapturedStderr err;
  auto r = chan_store_compact(store_);
  // The setting outlives the call, so it is cleared before the first ASSERT, which could end the
  // test early and leave it on for later ones.
  set_atomic_write_interruption_for_testing(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::CompactionAborted);
  EXPECT_EQ(err.text,
            "vmrchan store: compaction aborted (InputOutput) — cached history may be reduced\n");
  EXPECT_EQ(testing::read_file(path_), before);
  EXPECT_EQ(store_.head, 15u);
  EXPECT_EQ(store_.count, 10u);
  // Load has to work on the uncompacted layout too, starting at slot 5 rather than slot 0.
  chan_store_load(store_, feed_);
  ASSERT_EQ(feed_.items.size(), 10u);
  EXPECT_EQ(feed_.items.front().time, 6);
}

TEST_F(StoreTest, LoadSkipsNonRecordsAndClampsRoleAndKind) {
  append("b", 1);
  append("b", 2);
  append("b", 3);
  std::vector<uint8_t> odd = slot_bytes(1);
  // Bytes 4 and 5 hold the role and kind; the out-of-range 7 and 9 must load as 1 and 4.
  odd[4] = 7;
  odd[5] = 9;
  ASSERT_EQ(::pwrite(store_.file.get(), odd.data(), 320, 320 + 320), 320);
  const uint8_t not_record = 0x00;
  // Changing byte 3 of slot 2 stops it from passing as a record, so three stored slots give two
  // items.
  ASSERT_EQ(::pwrite(store_.file.get(), &not_record, 1, 320 + 2 * 320 + 3), 1);
  chan_store_load(store_, feed_);
  ASSERT_EQ(feed_.items.size(), 2u);
  EXPECT_EQ(feed_.items[1].time, 2);
  EXPECT_EQ(feed_.items[1].role, 1);
  EXPECT_EQ(feed_.items[1].kind, 4);
}

TEST_F(StoreTest, BadHeadersAreRefusedAtOpen) {
  struct Case {
    const char* label;
    uint32_t magic, head, count;
    size_t size;  // 0: keep the file's size
  };
  const Case cases[] = {
      {"wrong magic", 82607, 0, 0, 0},
      {"head 4096", kChanStoreMagic, 4096, 0, 0},
      {"count 4097", kChanStoreMagic, 0, 4097, 0},
      {"short file", kChanStoreMagic, 0, 0, 100},
      {"long file", kChanStoreMagic, 0, 0, kChanStoreFileMax + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The unlink at the end of each case lets this open create a valid file; a leftover bad one
    // would be refused here.
    ASSERT_TRUE(chan_store_open(store_, path_));
    write_header(c.magic, c.head, c.count);
    if (c.size) {
      // The header is valid in the size cases, so the length alone causes the refusal: 100 bytes
      // is under the 320 of a header, and the other is one byte over the maximum.
      ASSERT_EQ(::ftruncate(store_.file.get(), static_cast<off_t>(c.size)), 0);
    }
    chan_store_close(store_);
    auto r = chan_store_open(store_, path_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidFormat);
    EXPECT_FALSE(store_.open);
    ::unlink(path_.c_str());
  }
}

// Uses no fixture, since that would open the store. Compaction of a closed store counts as
// success, not as an error.
TEST(StoreClosed, EveryOperationDoesNothing) {
  ChanStore store;
  RecordingFeed feed;
  chan_store_append(store, FeedItem{}, {hex_id(1), "", "b", "x", 1});
  EXPECT_TRUE(chan_store_compact(store));
  chan_store_load(store, feed);
  chan_store_read_board(store, "b", feed);
  EXPECT_EQ(store.count, 0u);
  EXPECT_TRUE(feed.items.empty());
}

}  // namespace
}  // namespace vmr
