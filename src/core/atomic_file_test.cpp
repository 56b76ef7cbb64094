// Replacing a file whole: the old contents or the new ones, never a mixture, and the mode as asked.
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

void write_file_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

uint32_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesWholeAndKeepsOrSetsTheMode) {
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/f";

  ASSERT_TRUE(write_file_atomically(path, std::string_view("new file")));
  EXPECT_EQ(testing::read_file(path), "new file");
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(mode_of(path), 0666u & ~mask);

  ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
  ASSERT_TRUE(write_file_atomically(path, std::string_view("second")));
  EXPECT_EQ(testing::read_file(path), "second");
  EXPECT_EQ(mode_of(path), 0751u);

  ASSERT_TRUE(write_file_atomically(path, std::string_view(""), 0600));
  EXPECT_EQ(testing::read_file(path), "");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"f"});
}

// A file made only when nothing is at its name: with the mode asked for whatever the umask, never
// over a file or a link, and no temporary file left behind either way.
TEST(AtomicFile, CreatesExclusivelyOrNotAtAll) {
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/k";
  const mode_t mask = ::umask(077);
  auto made = create_file_exclusively(path, "secret\n", 0640);
  ::umask(mask);
  ASSERT_TRUE(made);
  EXPECT_EQ(testing::read_file(path), "secret\n");
  EXPECT_EQ(mode_of(path), 0640u);

  auto again = create_file_exclusively(path, "other", 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::PathAlreadyExists);
  EXPECT_EQ(testing::read_file(path), "secret\n");

  ASSERT_EQ(::symlink("nowhere", (dir + "/link").c_str()), 0);
  EXPECT_EQ(create_file_exclusively(dir + "/link", "x", 0600).error(), Error::PathAlreadyExists);
  EXPECT_EQ(create_file_exclusively(dir + "/none/k", "x", 0600).error(), Error::FileNotFound);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"k", "link"}));
}

// The file a chain of links leads to: absolute and relative links (read from the link's own
// folder), a link to a file yet to be made, and a loop.
TEST(AtomicFile, LinksAreFollowedToTheirTarget) {
  const std::string dir = testing::make_temp_dir();
  ASSERT_EQ(::mkdir((dir + "/vault").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/cfg").c_str(), 0700), 0);
  write_file_text(dir + "/vault/store", "x");
  const auto link = [&](const std::string& text, const std::string& at) {
    ASSERT_EQ(::symlink(text.c_str(), (dir + at).c_str()), 0) << at;
  };
  link(dir + "/vault/store", "/cfg/absolute");
  link("../vault/store", "/cfg/relative");
  link("relative", "/cfg/chain");
  link("../vault/new", "/cfg/dangling");
  link("loop-b", "/cfg/loop-a");
  link("loop-a", "/cfg/loop-b");
  struct Case {
    std::string path;
    Result<std::string> target;
  };
  const std::vector<Case> cases = {
      {dir + "/vault/store", dir + "/vault/store"},
      {dir + "/cfg/none", dir + "/cfg/none"},
      {dir + "/cfg/absolute", dir + "/vault/store"},
      {dir + "/cfg/relative", dir + "/cfg/../vault/store"},
      {dir + "/cfg/chain", dir + "/cfg/../vault/store"},
      {dir + "/cfg/dangling", dir + "/cfg/../vault/new"},
      {dir + "/cfg/loop-a", fail(Error::SymLinkLoop)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(symlink_target_path(c.path), c.target);
  }
}

// A write that stops half-way (as a crash would stop it) leaves the old file untouched; the
// unfinished temporary file is what it leaves behind.
TEST(AtomicFile, AnInterruptedWriteLeavesTheOldFile) {
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/data";
  write_file_text(path, "old contents");
  for (size_t cut : {size_t{0}, size_t{3}, size_t{100}}) {
    SCOPED_TRACE(cut);
    set_atomic_write_interruption_for_testing(cut);
    AtomicWriteStep step = AtomicWriteStep::Create;
    EXPECT_EQ(
        write_file_atomically(path, std::string_view("the new contents"), std::nullopt, &step),
        fail(Error::InputOutput));
    EXPECT_EQ(step, AtomicWriteStep::Write);
    EXPECT_EQ(testing::read_file(path), "old contents");
  }
  set_atomic_write_interruption_for_testing(std::nullopt);
  const auto left = names_in(dir);
  ASSERT_EQ(left.size(), 4u);
  for (size_t i = 1; i < left.size(); ++i) {
    EXPECT_TRUE(left[i].starts_with("data.tmp-")) << left[i];
    EXPECT_EQ(left[i].size(), std::string("data.tmp-").size() + kAtomicTempRandomLen);
  }
  ASSERT_TRUE(write_file_atomically(path, std::string_view("the new contents")));
  EXPECT_EQ(testing::read_file(path), "the new contents");
}

// Failures name their step and leave neither a changed file nor a temporary one.
TEST(AtomicFile, FailuresNameTheirStep) {
  const std::string dir = testing::make_temp_dir();
  std::filesystem::create_directory(dir + "/folder");
  write_file_text(dir + "/plain", "x");
  struct Case {
    const char* name;
    std::string path;
    AtomicWriteStep step;
    Error error;
  };
  const Case cases[] = {
      {"a folder", dir + "/folder", AtomicWriteStep::Create, Error::IsDir},
      {"under a file", dir + "/plain/f", AtomicWriteStep::Create, Error::NotDir},
      {"in a missing folder", dir + "/missing/f", AtomicWriteStep::Create, Error::FileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtomicWriteStep step = AtomicWriteStep::Write;
    EXPECT_EQ(write_file_atomically(c.path, std::string_view("x"), std::nullopt, &step),
              fail(c.error));
    EXPECT_EQ(step, c.step);
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "plain"}));
}

}  // namespace
}  // namespace vmr
