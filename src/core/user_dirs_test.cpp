#include "core/user_dirs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace vmr {
namespace {

using testing::ScopedEnv;

TEST(UserDirs, XdgFirstThenHomeElseNoHome) {
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/x/cfg");
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(user_config_dir().value(), "/x/cfg/velmor");
    EXPECT_EQ(user_config_file("tui.conf").value(), "/x/cfg/velmor/tui.conf");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(user_config_dir().value(), "/home/u/.config/velmor");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", std::nullopt);
    EXPECT_EQ(user_config_dir().error(), Error::NoHome);
  }
}

TEST(UserDirs, EnsureCreatesAPrivateFolder) {
  char tmpl[] = "/tmp/vmr-dirs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv h("HOME", std::string(tmpl));
  auto dir = ensure_user_config_dir();
  ASSERT_TRUE(dir.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ensure_user_config_dir().has_value());  // a second call is fine
}

}  // namespace
}  // namespace vmr
