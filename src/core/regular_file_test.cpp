// Files opened only when they are regular files, never waited on, and the cause of a failure as
// the messages give it.
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "support/unprivileged.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir();
    std::ofstream(dir_ + "/file") << "text";
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0700), 0);
    link("file", "to-file");
    link("fifo", "to-fifo");
    link("folder", "to-folder");
    link(dir_ + "/gone", "dangling");
    link("loop-b", "loop-a");
    link("loop-a", "loop-b");
  }
  void link(const std::string& text, const std::string& name) {
    ASSERT_EQ(::symlink(text.c_str(), (dir_ + "/" + name).c_str()), 0);
  }
  std::string dir_;
};

// Nothing that is not a regular file is kept, and nothing waits: a FIFO without a writer would
// hold a plain open for ever.
TEST_F(RegularFileTest, OpensOnlyRegularFilesAndNeverWaits) {
  struct Case {
    std::string path;
    int flags;
    std::optional<Error> error;  // none: opened
  };
  const Case cases[] = {
      {dir_ + "/file", 0, std::nullopt},
      {dir_ + "/to-file", 0, std::nullopt},
      {dir_ + "/to-file", O_NOFOLLOW, Error::SymLinkLoop},
      {dir_ + "/fifo", 0, Error::NotRegularFile},
      {dir_ + "/to-fifo", 0, Error::NotRegularFile},
      {dir_ + "/fifo", O_RDWR | O_CREAT, Error::NotRegularFile},
      {dir_ + "/folder", 0, Error::IsDir},
      {"/dev/null", 0, Error::NotRegularFile},
      {dir_ + "/missing", 0, Error::FileNotFound},
      {dir_ + "/loop-a", 0, Error::SymLinkLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
    auto opening = std::async(std::launch::async, [&] {
      auto fd = open_regular_file(c.path, c.flags, 0600);
      return fd ? std::optional<Error>() : std::optional<Error>(fd.error());
    });
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(opening.get(), c.error);
  }
}

TEST_F(RegularFileTest, CauseSaysWhatIsAtThePath) {
  struct Case {
    std::string name;
    Error error;  // as the failing reader or writer gave it
    std::string cause;
  };
  const Case cases[] = {
      {"missing", Error::FileNotFound, "no such file or folder"},
      {"file/inside", Error::FileNotFound, "a part of the path is not a folder"},
      {"loop-a", Error::FileNotFound, "too many levels of symbolic links"},
      {"dangling", Error::FileNotFound,
       "a symbolic link to " + dir_ + "/gone, which does not exist"},
      {"folder", Error::ReadError, "a folder, not a regular file"},
      {"to-folder", Error::IsDir, "a folder, not a regular file"},
      {"fifo", Error::ReadError, "a FIFO (named pipe), not a regular file"},
      {"to-fifo", Error::NotRegularFile, "a FIFO (named pipe), not a regular file"},
      {"file", Error::ReadOnlyFileSystem, "read-only file system"},
      {"to-file", Error::ReadOnlyFileSystem,
       "read-only file system (the link leads to " + dir_ + "/file)"},
      {"missing", Error::AccessDenied, "permission denied"},  // a write refused in the folder
      {"file", Error::WrongPassword, "WrongPassword"},        // not the file's: its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_failure_cause(dir_ + "/" + c.name, c.error), c.cause);
  }
  EXPECT_EQ(file_failure_cause("/dev/null", Error::ReadError), "a device, not a regular file");
}

// A file the user may not read: the reader's FileNotFound hides the cause, which is found again.
TEST_F(RegularFileTest, CauseOfAFileThatMayNotBeRead) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ + "/file").c_str(), 0), 0);
  const std::string path = dir_ + "/to-file";
  auto cause = testing::run_unprivileged([&] {
    if (open_regular_file(path)) return std::string("opened");
    return file_failure_cause(path, Error::FileNotFound);
  });
  if (!cause)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  EXPECT_EQ(*cause, "permission denied (the link leads to " + dir_ + "/file)");
}

}  // namespace
}  // namespace vmr
