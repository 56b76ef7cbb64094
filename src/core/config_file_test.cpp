// The saved configuration file: what a text of it means, how a setting is written into it, and the
// file itself (its mode, its folder, a save that cannot happen).
#include "core/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::ScopedEnv;

TEST(ConfigFileText, ReadsSettingsAndReportsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> network;
    std::optional<std::string> rpc_url;
    std::vector<std::pair<size_t, std::string>> problems;
    std::optional<size_t> refused_network_line = std::nullopt;
  };
  const std::string unknown =
      "key 'network': unknown network (known: mainnet, devnet, testnet, localhost)";
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt, std::nullopt, {}},
      {"both keys, blanks around",
       "network = devnet\n  rpc_url=http://127.0.0.1:9/x?k=v  \n",
       "devnet",
       "http://127.0.0.1:9/x?k=v",
       {}},
      {"comments, blank lines, CR LF and no final line break",
       "# saved by vmr\r\n\r\n; old\r\n\tnetwork\t=\tlocalhost\r\nrpc_url = https://r.example",
       "localhost",
       "https://r.example",
       {}},
      {"the later line of a key wins",
       "network = devnet\nnetwork = testnet\n",
       "testnet",
       std::nullopt,
       {}},
      {"an empty value is no setting",
       "network = devnet\nnetwork =\nrpc_url =\n",
       std::nullopt,
       std::nullopt,
       {}},
      // The later network line, which names no network, leaves none: not the earlier one.
      {"malformed lines are reported with their numbers and skipped",
       "network = devnet\nrpc_url http://x\n[velmor]\nnetwrk = localhost\nnetwork = moon\n"
       "keypair = /k.json\n",
       std::nullopt,
       std::nullopt,
       {{2, "expected 'key = value'"},
        {3, "expected 'key = value'"},
        {4, "unknown key (keys: network, rpc_url)"},
        {5, unknown},
        {6, "unknown key (keys: network, rpc_url)"}},
       5},
      {"network names are exact",
       "network = Devnet\n",
       std::nullopt,
       std::nullopt,
       {{1, unknown}},
       1},
      {"a later network line that names one wins",
       "network = mainet\nnetwork = devnet\n",
       "devnet",
       std::nullopt,
       {{1, unknown}}},
      {"control bytes of a bad line are not echoed",
       "\x1b[31m\n",
       std::nullopt,
       std::nullopt,
       {{1, "expected 'key = value'"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ConfigFileProblem> problems;
    const SavedConfig saved = parse_config_text(c.text, &problems);
    EXPECT_EQ(saved.network, c.network);
    EXPECT_EQ(saved.rpc_url, c.rpc_url);
    EXPECT_EQ(saved.refused_network_line, c.refused_network_line);
    std::vector<std::pair<size_t, std::string>> got;
    for (const auto& p : problems) got.emplace_back(p.line, p.reason);
    EXPECT_EQ(got, c.problems);
  }
}

TEST(ConfigFileText, WritesOneKeyAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string key;
    std::string value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"new file", "", "network", "devnet", "network = devnet\n"},
      {"added at the end", "# mine\nrpc_url = http://a", "network", "localhost",
       "# mine\nrpc_url = http://a\nnetwork = localhost\n"},
      {"replaced where it stands, later copies dropped",
       "network = devnet\n# keep\nnetwork = testnet\nrpc_url = http://a\n", "network", "mainnet",
       "network = mainnet\n# keep\nrpc_url = http://a\n"},
      {"an empty value removes the key", "network = devnet\nrpc_url = http://a\n", "rpc_url", "",
       "network = devnet\n"},
      {"removing a missing key changes nothing", "network = devnet\n", "rpc_url", "",
       "network = devnet\n"},
      {"a commented-out key is kept", "# network = testnet\n", "network", "devnet",
       "# network = testnet\nnetwork = devnet\n"},
      {"malformed lines are kept as they are", "oops\r\n", "network", "devnet",
       "oops\nnetwork = devnet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_text_with(c.text, c.key, c.value), c.written);
  }
}

class SavedConfigFile : public ::testing::Test {
 protected:
  std::string dir_ = testing::make_temp_dir();
  ScopedEnv xdg_{"XDG_CONFIG_HOME", dir_};
  std::string path_ = dir_ + "/velmor/config.ini";
};

TEST_F(SavedConfigFile, SavedPrivatelyAndReadBack) {
  auto saved = save_config_value("rpc_url", "https://r.example/v2/Ab12Cd34Ef56Gh78");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, path_);
  ASSERT_TRUE(save_config_value("network", "devnet").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/velmor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::read_file(path_),
            "rpc_url = https://r.example/v2/Ab12Cd34Ef56Gh78\nnetwork = devnet\n");
  SavedConfig read = read_saved_config();
  EXPECT_EQ(read.network, "devnet");
  EXPECT_EQ(read.rpc_url, "https://r.example/v2/Ab12Cd34Ef56Gh78");

  // An empty value removes the key; a line break would write a second setting.
  ASSERT_TRUE(save_config_value("rpc_url", "").has_value());
  EXPECT_EQ(testing::read_file(path_), "network = devnet\n");
  EXPECT_EQ(save_config_value("rpc_url", "http://a\nnetwork = mainnet").error(),
            Error::InvalidArgument);
  EXPECT_EQ(testing::read_file(path_), "network = devnet\n");
}

TEST_F(SavedConfigFile, MalformedLinesAreReportedWithTheirNumbers) {
  ::mkdir((dir_ + "/velmor").c_str(), 0700);
  std::ofstream(path_) << "network = localhost\nrpc_url http://x\n";
  const std::string warning =
      "Warning: " + path_ + " line 2: expected 'key = value'; the line is ignored\n";
  std::string err, kept;
  set_stderr_capture(&err);
  const SavedConfig collected = read_saved_config(&kept);
  const std::string after_collected = err;
  const SavedConfig read = read_saved_config();
  set_stderr_capture(nullptr);
  EXPECT_EQ(after_collected, "");
  EXPECT_EQ(kept, warning);
  EXPECT_EQ(collected.network, "localhost");
  EXPECT_EQ(read.network, "localhost");
  EXPECT_EQ(read.rpc_url, std::nullopt);
  EXPECT_EQ(err, warning);
}

// The file may be a link to another one (a private key): its warnings give each line's number and
// the key when it is one of the file's, and no text of the lines.
TEST_F(SavedConfigFile, WarningsNeverQuoteTheLines) {
  ::mkdir((dir_ + "/velmor").c_str(), 0700);
  const std::vector<std::string> lines = {
      "-----BEGIN RSA PRIVATE KEY-----",
      "MIIEowIBAAKCAQEAw3kq9Zr1Tn7LxQeF0pB8sVt2mYcHd4Jg6WuKa5oNiRzXlPe",
      "network = Qm8sVt2mYcHd4Jg6WuKa5oNi",
      "rZ3xYbTq7uWc1Nd9Ef0Gh2Jk4Lm6Pp8Rs==",
      "k9TuV2wX = yZ1aB3cD5eF7gH9i",
      "-----END RSA PRIVATE KEY-----",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string key_file = dir_ + "/id_rsa";
  std::ofstream(key_file) << text;
  ASSERT_EQ(::symlink(key_file.c_str(), path_.c_str()), 0);
  std::string warnings;
  const SavedConfig read = read_saved_config(&warnings);
  EXPECT_EQ(read.network, std::nullopt);
  EXPECT_EQ(read.rpc_url, std::nullopt);
  const std::string head = "Warning: " + path_ + " line ";
  const std::string tail = "; the line is ignored\n";
  EXPECT_EQ(warnings, head + "1: expected 'key = value'" + tail + head +
                          "2: expected 'key = value'" + tail + head +
                          "3: key 'network': unknown network (known: mainnet, devnet, testnet, "
                          "localhost)" +
                          tail + head + "4: unknown key (keys: network, rpc_url)" + tail + head +
                          "5: unknown key (keys: network, rpc_url)" + tail + head +
                          "6: expected 'key = value'" + tail);
  // Read where no flag or variable names the network, its line is refused, by number and key.
  std::string refused;
  const SavedConfig wanted = read_saved_config(&refused, true);
  EXPECT_EQ(wanted.refused_network_line, 3u);
  EXPECT_EQ(refused, head + "1: expected 'key = value'" + tail + head +
                         "2: expected 'key = value'" + tail + head +
                         "4: unknown key (keys: network, rpc_url)" + tail + head +
                         "5: unknown key (keys: network, rpc_url)" + tail + head +
                         "6: expected 'key = value'" + tail + "Error: " + path_ +
                         " line 3: key 'network': unknown network (known: mainnet, devnet, "
                         "testnet, localhost)\n  'vmr config network <name>' replaces it\n");
  warnings += refused;
  // No run of eight characters of any line shows, but for the file's own key.
  for (std::string line : lines) {
    if (line.starts_with("network = ")) line.erase(0, 10);
    for (size_t at = 0; at + 8 <= line.size(); ++at) {
      const std::string piece = line.substr(at, 8);
      if (piece.find_first_not_of("- ") == std::string::npos) continue;
      EXPECT_EQ(warnings.find(piece), std::string::npos) << piece;
    }
  }
}

TEST_F(SavedConfigFile, NoHomeNoFile) {
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(save_config_value("network", "devnet").error(), Error::NoHome);
  const SavedConfig read = read_saved_config();
  EXPECT_EQ(read.network, std::nullopt);
}

}  // namespace
}  // namespace vmr
