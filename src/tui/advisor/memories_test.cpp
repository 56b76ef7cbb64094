/*
 * Checks the memories file byte by byte and through the context, with each test working in its own
 * temporary folder under a fixed clock. Two helpers build the expected bytes by hand instead of
 * calling the encoder, so a change of layout in the encoder or the parser shows up as a mismatch.
 * The tests cover parsing of good and damaged files, the choice of kind, saving, eviction when the
 * slots are full, and a folder that cannot be created.
 */
#include "tui/advisor/memories.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// In milliseconds; records hold whole seconds, so captures are expected to carry 1700000123.
constexpr int64_t kMemoriesNowMs = 1'700'000'123'000;

// A record of the current layout.
std::vector<uint8_t> memories_record(std::string_view text, uint8_t kind, uint32_t created,
                                     uint8_t rank = 50) {
  // The length goes low byte first: a text of 257 bytes would start with 1, 1.
  std::vector<uint8_t> r = {static_cast<uint8_t>(text.size() & 0xFF),
                            static_cast<uint8_t>(text.size() >> 8)};
  r.insert(r.end(), text.begin(), text.end());
  // This byte, the 2 further down, the zeros and the default rank of 50 are what a captured record
  // carries in the fields that capturing does not set. The comparisons of whole files rely on
  // that.
  r.push_back(255);
  r.push_back(kind);
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(created >> (8 * i)));
  r.push_back(2);
  for (int i = 0; i < 4; ++i) r.push_back(0);
  r.push_back(0);
  r.push_back(rank);
  return r;
}

std::vector<uint8_t> memories_join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A per-user folder of its own for each test.
class AdvisorMemories : public ::testing::Test {
 protected:
  AdvisorMemories() : home_(testing::make_temp_dir()), xdg_("XDG_CONFIG_HOME", home_) {
    state_->seams.clock = [] { return kMemoriesNowMs; };
  }

  std::string file_path() const { return home_ + "/velmor/agent_memories.bin"; }
  void write_memories_file(const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories(home_ + "/velmor");
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // test loads the file.
    std::ofstream(file_path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read_memories_file() const {
    const std::string text = testing::read_file(file_path());
    // Each char converts back to the byte that was written, even above 127: the marker 254 comes
    // back as 254.
    return {text.begin(), text.end()};
  }

  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
  // Must stay declared before xdg_, because members are initialised in this order and xdg_ is
  // built from this path.
  std::string home_;
  testing::ScopedEnv xdg_;
};

TEST_F(AdvisorMemories, PathIsInThePerUserFolder) {
  EXPECT_EQ(advisor_memories_path(), file_path());
  // Both variables have to go: with only the first one unset, the path could still come from the
  // home folder.
  testing::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(advisor_memories_path(), std::nullopt);
}

TEST_F(AdvisorMemories, LoadsWhatTheFileHolds) {
  const auto a = memories_record("keep fees low", 1, 100);
  const auto b = memories_record("please never suggest memecoins", 3, 200, 7);
  std::vector<uint8_t> too_long = {1, 1};  // 257 bytes announced
  // Enough bytes follow for the announced length (257 + 15 = 272 of these 274), so the limit on
  // the text length is what stops the parser, not the end of the file. The valid record placed
  // after it must not be loaded either.
  too_long.resize(2 + 257 + 15, 'x');
  std::vector<uint8_t> cut = b;
  // Without its rank byte the record is one byte short and has to be dropped whole.
  cut.pop_back();
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> texts;
  };
  const std::vector<Row> rows = {
      {"empty file", {}, {}},
      {"marker only", {254}, {}},
      {"current layout",
       memories_join({{254, 2}, a, b}),
       {"keep fees low", "please never suggest memecoins"}},
      {"count above the records", memories_join({{254, 5}, a}), {"keep fees low"}},
      {"length 257 stops", memories_join({{254, 3}, a, too_long, b}), {"keep fees low"}},
      {"record cut short", memories_join({{254, 2}, a, cut}), {"keep fees low"}},
      {"older layout",
       {2, 3, 0, 'a', 'b', 'c', 255, 1, 9, 0, 0, 0, 2, 0, 'x', 'y', 255, 2, 1, 0, 0, 0},
       {"abc", "xy"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_memories_file(row.bytes);
    // A new context for each row, so no records carry over from the row before.
    AdvisorContext context{.state = *state_};
    advisor_load_memories(context);
    std::vector<std::string> texts;
    for (size_t i = 0; i < context.memory_count; ++i) {
      texts.emplace_back(context.memories[i].view());
    }
    EXPECT_EQ(texts, row.texts);
  }
  // The fields of each layout.
  write_memories_file(memories_join({{254, 1}, b}));
  AdvisorContext current{.state = *state_};
  advisor_load_memories(current);
  ASSERT_EQ(current.memory_count, 1);
  EXPECT_EQ(current.memories[0].kind, 3);
  EXPECT_EQ(current.memories[0].created, 200u);
  EXPECT_EQ(current.memories[0].rank, 7);
  // The bytes after the text stay zero, since the parser fills a new record each time.
  EXPECT_EQ(current.memories[0].text[current.memories[0].text_length], '\0');
  // The time is the bytes 1, 2, 0, 0, low byte first: 1 + 2 * 256 = 513. The record ends there, so
  // the values 2 and 50 checked below are defaults.
  write_memories_file({1, 2, 0, 'h', 'i', 17, 2, 1, 2, 0, 0});
  AdvisorContext old{.state = *state_};
  advisor_load_memories(old);
  ASSERT_EQ(old.memory_count, 1);
  EXPECT_EQ(old.memories[0].fixed_a, 17);
  EXPECT_EQ(old.memories[0].kind, 2);
  EXPECT_EQ(old.memories[0].created, 513u);
  EXPECT_EQ(old.memories[0].fixed_b, 2);
  EXPECT_EQ(old.memories[0].rank, 50);
}

TEST_F(AdvisorMemories, MissingFileLoadsNothing) {
  AdvisorContext context{.state = *state_};
  advisor_load_memories(context);
  EXPECT_EQ(context.memory_count, 0);
}

TEST_F(AdvisorMemories, TriggerPhrasesChooseTheKind) {
  // The rows cover letter case, phrases inside longer sentences, and a lone "please", which is
  // only part of a phrase and must not match.
  const struct {
    const char* text;
    std::optional<uint8_t> kind;
  } rows[] = {
      {"Please NEVER suggest memecoins", 3},
      {"Thanks!", 2},
      {"REMEMBER THIS: I hold USDC", 1},
      {"thanks, and remember that I like stable pools", 1},  // the first group decides
      {"please do not go above 1 SOL", 3},
      {"That was Perfect.", 2},
      {"what pools should I enter", std::nullopt},
      {"please", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(advisor_memory_kind(row.text), row.kind);
  }
}

TEST_F(AdvisorMemories, CaptureSavesTheCurrentLayout) {
  AdvisorContext context{.state = *state_};
  advisor_capture_memory(context, "what pools should I enter");
  EXPECT_EQ(context.memory_count, 0);
  // Text without a trigger phrase must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(file_path()));

  advisor_capture_memory(context, "Please NEVER suggest memecoins");
  ASSERT_EQ(context.memory_count, 1);
  EXPECT_EQ(context.memories_dirty, 0);
  EXPECT_EQ(
      read_memories_file(),
      memories_join(
          {{254, 1}, memories_record("Please NEVER suggest memecoins", 3, kMemoriesNowMs / 1000)}));
  struct stat st {};
  ASSERT_EQ(::stat(file_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Written through a temporary file that does not stay behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_ + "/velmor")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  // An answer with praise: its first 256 bytes.
  const std::string answer = "Perfect. " + std::string(300, 'p');
  // The answer has 9 + 300 = 309 bytes, so 247 of the p's are kept. A length of 256 is the longest
  // the parser accepts, and it needs the second length byte, which the reload below checks.
  advisor_capture_memory(context, answer);
  ASSERT_EQ(context.memory_count, 2);
  EXPECT_EQ(context.memories[1].kind, 2);
  EXPECT_EQ(context.memories[1].view(), answer.substr(0, 256));

  // A second context shows that the record came from the file and not from memory.
  AdvisorContext reloaded{.state = *state_};
  advisor_load_memories(reloaded);
  ASSERT_EQ(reloaded.memory_count, 2);
  EXPECT_EQ(reloaded.memories[1].view(), answer.substr(0, 256));
}

TEST_F(AdvisorMemories, OlderLayoutIsRewrittenOnCapture) {
  // One older record of 12 bytes. Loading it before the capture is what carries it into the new
  // file, now with the default values in the fields its layout lacked.
  write_memories_file({1, 3, 0, 'a', 'b', 'c', 255, 1, 9, 0, 0, 0});
  AdvisorContext context{.state = *state_};
  advisor_load_memories(context);
  advisor_capture_memory(context, "Thanks!");
  EXPECT_EQ(read_memories_file(),
            memories_join({{254, 2},
                           memories_record("abc", 1, 9),
                           memories_record("Thanks!", 2, kMemoriesNowMs / 1000)}));
}

TEST_F(AdvisorMemories, FiftyFirstRemovesTheOldest) {
  AdvisorContext context{.state = *state_};
  // The capture numbered 50 finds all slots taken. All ranks are equal, so the record in slot 0,
  // "thanks 0", makes room.
  for (int i = 0; i < 51; ++i) advisor_capture_memory(context, fmt::format("thanks {}", i));
  ASSERT_EQ(context.memory_count, 50);
  EXPECT_EQ(context.memories[0].view(), "thanks 1");
  EXPECT_EQ(context.memories[49].view(), "thanks 50");
  // The first record of the smallest rank goes, wherever it is.
  context.memories[10].rank = 3;
  advisor_capture_memory(context, "thanks again");
  // Slot 10 held "thanks 11"; once it is removed, "thanks 12" moves down into its place.
  EXPECT_EQ(context.memories[10].view(), "thanks 12");
  EXPECT_EQ(context.memories[49].view(), "thanks again");
}

TEST_F(AdvisorMemories, UnwritableFolderKeepsTheMemoryDirty) {
  // A file where the folder should be.
  std::ofstream(home_ + "/velmor") << "x";
  AdvisorContext context{.state = *state_};
  advisor_capture_memory(context, "remember this: low fees");
  EXPECT_EQ(context.memory_count, 1);
  // The folder cannot be made, so saving ends before any write and the flag set by the capture
  // remains.
  EXPECT_EQ(context.memories_dirty, 1);
}

}  // namespace
}  // namespace vmr::tui
