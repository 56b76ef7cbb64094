// The task's record of secrets: what it hides and guards by path and by inode after the tree
// changed, and where the search for a secret's other names stops.
#include "agents/sandbox/secret_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_files.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

// The record itself, taken once and then checked after the tree changed: a secret is known by its
// path (also one that did not exist yet, and through a link made since) and by its inode (a hard
// link, a renamed file or folder); a folder in a hidden one is named; the other names of a secret
// are found, or the search says which secret is short of how many.
TEST(SecretFiles, ByPathAndByInodeAfterTheTreeChanged) {
  std::string base = "/var/tmp/vmr-secret-record-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  const std::string proj = home + "/proj";
  auto write = [](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(home + "/.ssh/id_ed25519", "key");
  write(home + "/.docker/config.json", "auth");
  write(home + "/.gnupg/sub/private.key", "gpg");
  write(home + "/.netrc", "machine h password pw");
  write(home + "/.config/gh/hosts.yml", "token");
  write(home + "/notes.txt", "notes");
  write(proj + "/Makefile", "all:");
  write(proj + "/keys/signer.json", "[1]");
  fs::create_hard_link(home + "/.ssh/id_ed25519", proj + "/copy");
  // The guard a killed run left where ~/.aws is not: an empty folder without permissions.
  fs::create_directory(home + "/.aws");
  fs::permissions(home + "/.aws", fs::perms::none);
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv keypair_env("VELMOR_KEYPAIR", proj + "/keys/signer.json");
  const SecretFiles secrets;
  EXPECT_FALSE(secrets.incomplete()) << *secrets.incomplete();
  EXPECT_FALSE(fs::exists(home + "/.aws"));

  // Changed after the record: the key's folder renamed, GnuPG's folder moved, ~/.config made a
  // link into the project (where the per-user folder, missing when recorded, would now be made).
  fs::rename(proj + "/keys", proj + "/k2");
  fs::rename(home + "/.gnupg", proj + "/gpg2");
  fs::create_directories(proj + "/elsewhere");
  fs::create_directory_symlink(proj + "/elsewhere", home + "/.config2");
  fs::rename(home + "/.config", home + "/.config-old");
  fs::rename(home + "/.config2", home + "/.config");
  const struct {
    std::string path;
    bool hidden;   // hides: read, list, glob, grep pass over it
    bool guarded;  // guards: write and edit refuse it
  } cases[] = {
      {home + "/.ssh", true, true},
      {home + "/.ssh/id_ed25519", true, true},
      {home + "/.ssh/authorized_keys", true, true},  // in a hidden folder, not there yet
      {home + "/.docker/config.json", true, true},
      {home + "/.netrc", true, true},
      {home + "/.git-credentials", true, true},           // not there yet
      {home + "/.cargo/credentials.toml", true, true},    // not there yet
      {home + "/.config-old/gh/hosts.yml", true, true},   // by inode: its folder moved
      {proj + "/copy", true, true},                       // by inode: a hard link
      {proj + "/k2/signer.json", true, true},             // by inode: its folder renamed
      {proj + "/keys/signer.json", true, true},           // by path: gone from there
      {proj + "/gpg2/sub/private.key", true, true},       // by inode
      {proj + "/gpg2/sub/new.txt", true, true},           // in a moved secret folder
      {proj + "/elsewhere/velmor/api_key", false, true},  // where the per-user folder leads now
      {proj + "/elsewhere/notes.txt", false, false},
      {proj, false, false},
      {proj + "/Makefile", false, false},
      {home + "/notes.txt", false, false},
      {home + "/.sshx", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(secrets.hides(c.path), c.hidden);
    EXPECT_EQ(secrets.guards(c.path), c.guarded);
  }

  const struct {
    std::string dir;
    std::optional<std::string> around;
  } folders[] = {
      {home + "/.ssh", home + "/.ssh"},
      {home + "/.ssh/proj", home + "/.ssh"},
      {home + "/.aws/proj", home + "/.aws"},  // not there yet
      {proj + "/gpg2/sub", proj + "/gpg2"},   // by inode
      {proj, std::nullopt},
      {home, std::nullopt},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.dir);
    EXPECT_EQ(secrets.hidden_folder_around(f.dir), f.around);
  }

  // The other names under the project: the hard link and the moved secrets.
  auto names = secrets.other_names(std::vector<std::string>{proj});
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{proj + "/copy", proj + "/gpg2/sub/private.key",
                                              proj + "/k2/signer.json"}));
  // A third name, outside the folders searched, is not accounted for.
  fs::create_directories(base + "/outside");
  fs::create_hard_link(home + "/.ssh/id_ed25519", base + "/outside/k.txt");
  names = secrets.other_names(std::vector<std::string>{proj});
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), home +
                               "/.ssh/id_ed25519 has 3 links and 1 was not found; remove the "
                               "extra links");
  fs::remove_all(base);
}

// The search for a secret's other names ends at its bounds and then refuses, naming the secret: a
// link 2,000 folders deep (the walk stops at its depth bound, holding one folder per level) and a
// wide tree past its bound on entries; both end there, not at the end of the tree.
TEST(SecretFiles, TheLinkSearchRefusesAtItsBounds) {
  std::string base = testing::scratch_root() + "/vmr-secret-bounds-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  fs::create_directories(home + "/.ssh");
  std::ofstream(home + "/.ssh/id_rsa") << "key";
  const std::string deep = base + "/deep";
  const std::string wide = base + "/wide";
  testing::LentFolderChain chain(deep, home + "/.ssh/id_rsa");
  ASSERT_TRUE(chain.ok());
  fs::create_directories(wide);
  for (int i = 0; i < 3000; ++i) std::ofstream(wide + "/f" + std::to_string(i));
  fs::create_hard_link(home + "/.ssh/id_rsa", wide + "/zz-link");
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  const SecretFiles secrets;

  TreeWalkLimits narrow = kLinkWalkLimits;
  narrow.max_entries = 1000;
  const struct {
    const char* name;
    std::string root;
    TreeWalkLimits limits;
    std::string refusal;
  } rows[] = {
      {"a link 2,000 folders deep", deep, kLinkWalkLimits,
       home + "/.ssh/id_rsa has 3 links and the search for them stopped 256 folders deep; remove "
              "the extra links"},
      {"a wide tree", wide, narrow,
       home + "/.ssh/id_rsa has 3 links and the search for them stopped after 1000 entries; "
              "remove the extra links"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    const auto names = secrets.other_names(std::vector<std::string>{row.root}, {}, row.limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), row.refusal);
  }
  chain.give_back();
  testing::remove_tree(base);
}
}  // namespace
}  // namespace vmr::agent
