// The README's command table against the program's own list of commands: a newcomer finds a row
// for every command word the usage names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The command words of the usage's COMMANDS section (four spaces in, then the word), without
// help, version and the words that only stand for another command's subcommand.
std::vector<std::string> usage_command_words(const std::string& usage) {
  std::vector<std::string> words;
  std::istringstream lines(usage);
  std::string line;
  bool in_commands = false;
  const std::regex row(R"(^    ([a-z][a-z0-9-]*)( +(.*))?$)");
  while (std::getline(lines, line)) {
    if (line == "COMMANDS:") {
      in_commands = true;
      continue;
    }
    if (!in_commands) continue;
    if (!line.empty() && line.front() != ' ') break;  // the next section
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const std::string word = m[1];
    if (word == "help" || word == "version" || m[3].str().starts_with("Alias:")) continue;
    words.push_back(word);
  }
  return words;
}

// The first cell of each row of the README's tables that starts with "`vmr ".
std::vector<std::string> readme_command_cells(const std::string& readme) {
  std::vector<std::string> cells;
  std::istringstream lines(readme);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("| `vmr ")) continue;
    cells.push_back(line.substr(2, line.find(" | ") - 2));
  }
  return cells;
}

TEST(ReadmeCommandTable, EveryCommandWordHasARow) {
  const VmrRun help = run_vmr({"help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  const std::vector<std::string> words = usage_command_words(help.err);
  // The usage names these, among others: the list is read, not empty.
  for (const char* known : {"pool", "strategy", "pump", "chan", "ops", "audit", "flybrain",
                            "sitetest", "wallet", "wallets", "balance", "web"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), known), words.end()) << known;
  }
  const std::vector<std::string> cells =
      readme_command_cells(read_file(std::string(VMR_SOURCE_DIR) + "/README.md"));
  for (const std::string& word : words) {
    // "`vmr <word>" then a space or the end of the code, or the word named as an alias.
    const std::regex names("`vmr " + word + "[ `]|alias(es)? [^|]*`" + word + "`");
    bool found = false;
    for (const std::string& cell : cells) found = found || std::regex_search(cell, names);
    EXPECT_TRUE(found) << "no README row for `vmr " << word << "`";
  }
}

}  // namespace
}  // namespace vmr::testing
