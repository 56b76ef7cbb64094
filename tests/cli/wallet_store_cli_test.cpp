// `vmr wallet` store commands run as a user would, each with the same temporary HOME: create,
// list, switch, rename, delete, imports, bundles, the store's one password and the usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/wallet_cli_text.hpp"
#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/wallet_file.hpp"
#include "support/keypair_files.hpp"
#include "support/test_files.hpp"
#include "support/unprivileged.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"
#include "support/wallet_fixtures.hpp"

namespace vmr::testing {
namespace {

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs each line in this process as vmr runs it, with HOME at `home`, as the unprivileged user
// (run_unprivileged); none when this machine does not allow the switch. A run that failed in the
// child gives no rows.
std::optional<std::vector<VmrRun>> run_lines_unprivileged(
    const std::vector<std::vector<std::string>>& lines, const std::string& home) {
  // Each run's exit code and what it printed, each ended by a NUL.
  const auto said = run_unprivileged([&] {
    std::string text;
    for (const auto& words : lines) {
      const VmrRun run = run_vmr_in_process(words, {{"HOME", home}});
      text += std::to_string(run.exit_code) + '\0' + run.err + '\0';
    }
    return text;
  });
  if (!said) return std::nullopt;
  std::vector<std::string> parts;
  std::istringstream in(*said);
  for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
  std::vector<VmrRun> runs;
  if (parts.size() != 2 * lines.size()) return runs;
  for (size_t i = 0; i < parts.size(); i += 2) {
    runs.push_back({std::stoi(parts[i]), "", parts[i + 1]});
  }
  return runs;
}

// What a command that saves the store with the empty password adds after the save.
const std::string kOpenStoreWarning =
    "Warning: the wallet store is sealed with an empty password; set VELMOR_WALLET_PASSWORD or use "
    "--password.\n";

class WalletStoreCli : public ::testing::Test {
 protected:
  void SetUp() override { home_ = make_temp_dir(); }

  VmrRun wallet(std::vector<std::string> words, std::map<std::string, std::string> env = {},
                std::optional<std::string> input = std::nullopt) {
    words.insert(words.begin(), "wallet");
    env["HOME"] = home_;
    return run_vmr(words, env, input);
  }
  // Creates a wallet and returns its address.
  std::string create(const std::string& label, std::vector<std::string> extra = {},
                     std::map<std::string, std::string> env = {}) {
    std::vector<std::string> words = {"create", label};
    words.insert(words.end(), extra.begin(), extra.end());
    VmrRun r = wallet(words, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Wallet saved to store.\n"), std::string::npos) << r.err;
    return printed_address(r.err);
  }
  std::string store_path() const { return home_ + "/.config/velmor/wallets.enc"; }

  std::string home_;
};

// "  i | label (21 columns) | address | [  *]\n"
std::string list_row(size_t index, const std::string& label, const std::string& address,
                     bool active) {
  char head[8];
  std::snprintf(head, sizeof head, "%3zu", index);
  std::string padded = label;
  if (padded.size() < 21) padded.append(21 - padded.size(), ' ');
  return std::string(head) + " | " + padded + " | " + address + " | " + (active ? "  *" : "") +
         "\n";
}

TEST_F(WalletStoreCli, CreateListSwitchRenameDelete) {
  VmrRun first = wallet({"create", "alpha"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string a = printed_address(first.err);
  EXPECT_EQ(first.err.find("=== WALLET CREATED ===\nLabel:    alpha\nAddress:  " + a +
                           "\nIndex:    0\n\n!!! BACKUP YOUR MNEMONIC - WRITE IT DOWN !!!\n"),
            0u)
      << first.err;
  // Twelve words follow the warning, then a blank line.
  const size_t words_at = first.err.find("DOWN !!!\n") + 9;
  const std::string phrase =
      first.err.substr(words_at, first.err.find("\n\n", words_at) - words_at);
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11) << phrase;
  EXPECT_NE(first.err.find("vmr wallet send <address> <amount>"), std::string::npos);

  const std::string b = create("beta");
  const std::string c = create("gamma");
  ASSERT_FALSE(b.empty());

  const std::string header =
      "=== WALLETS (3) ===\n\n"
      "  # | Label                 | Address                                      | Active\n"
      "----+-----------------------+----------------------------------------------+-------\n";
  VmrRun list = wallet({"list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.err.find(header + list_row(0, "alpha", a, true) + list_row(1, "beta", b, false) +
                          list_row(2, "gamma", c, false)),
            0u)
      << list.err;

  VmrRun by_index = wallet({"switch", "2"});
  EXPECT_EQ(by_index.exit_code, 0);
  EXPECT_EQ(by_index.err.find("Switched to wallet 2: gamma\n"), 0u) << by_index.err;
  EXPECT_NE(wallet({"list"}).err.find(list_row(2, "gamma", c, true)), std::string::npos);

  VmrRun by_label = wallet({"switch", "beta"});
  EXPECT_EQ(by_label.err.find("Switched to wallet: beta\n"), 0u) << by_label.err;
  VmrRun missing = wallet({"switch", "7"});  // not an index of this store: looked up as a label
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Wallet not found: 7\nerror: WalletNotFound\n");

  VmrRun rename = wallet({"rename", "beta", "bravo"});
  EXPECT_EQ(rename.exit_code, 0);
  EXPECT_EQ(rename.err, "Wallet renamed: beta -> bravo\n" + kOpenStoreWarning);
  VmrRun duplicate = wallet({"rename", "bravo", "alpha"});
  EXPECT_EQ(duplicate.exit_code, 1);
  EXPECT_EQ(duplicate.err, "Error renaming wallet: error.DuplicateLabel\nerror: CommandFailed\n");
  EXPECT_EQ(wallet({"rename", "bravo", "bravo"}).exit_code, 0);
  EXPECT_NE(wallet({"rename", "bravo", std::string(33, 'x')}).err.find("error.InvalidLabel"),
            std::string::npos);

  // Deleting the wallet before the active one moves the active index down with it.
  VmrRun del = wallet({"delete", "alpha"});
  EXPECT_EQ(del.exit_code, 0);
  EXPECT_EQ(del.err, "Wallet 'alpha' deleted.\n" + kOpenStoreWarning);
  VmrRun after = wallet({"list"});
  EXPECT_EQ(after.err.find("=== WALLETS (2) ===\n\n"), 0u);
  EXPECT_NE(after.err.find(list_row(0, "bravo", b, true) + list_row(1, "gamma", c, false)),
            std::string::npos)
      << after.err;

  // Deleting the active last wallet makes the new last one active.
  ASSERT_EQ(wallet({"switch", "1"}).exit_code, 0);
  ASSERT_EQ(wallet({"delete", "gamma"}).exit_code, 0);
  EXPECT_NE(wallet({"list"}).err.find(list_row(0, "bravo", b, true)), std::string::npos);
  VmrRun nobody = wallet({"delete", "nobody"});
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_EQ(nobody.err, "Wallet not found: nobody\nerror: WalletNotFound\n");
  ASSERT_EQ(wallet({"delete", "bravo"}).exit_code, 0);
  EXPECT_EQ(wallet({"list"}).err, "No wallets found. Use 'vmr wallet create' to create one.\n");
}

TEST_F(WalletStoreCli, PhraseFromStandardInputGivesItsStandardAddress) {
  // The address of this phrase along m/44'/501'/0'/0', derived once with an independent
  // BIP-39 and SLIP-0010 implementation.
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  VmrRun r = wallet({"import-mnemonic", "restored"}, {}, phrase + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Enter mnemonic: === WALLET IMPORTED ===\nLabel:    restored\n"
                       "Address:  BLeUXTx9thHGT7VJUtF9vHEmfMDgW1nnKZ9UVer2CoLX\n" +
                       kOpenStoreWarning + "Wallet saved to store.\n"),
            0u)
      << r.err;

  // A carriage return is white space: the same phrase, so the same key, which is there already.
  VmrRun crlf = wallet({"import-mnemonic", "again"}, {}, phrase + "\r\n");
  EXPECT_EQ(crlf.exit_code, 1);
  EXPECT_NE(crlf.err.find("Error importing mnemonic: error.DuplicatePubkey\n"), std::string::npos)
      << crlf.err;

  VmrRun empty = wallet({"import-mnemonic", "none"}, {}, "");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err, "Enter mnemonic: Error: no mnemonic provided\nerror: InputError\n");

  // The same key again is refused.
  VmrRun twice = wallet({"import-mnemonic", "other"}, {}, phrase + "\n");
  EXPECT_NE(twice.err.find("error.DuplicatePubkey"), std::string::npos) << twice.err;
}

// Phrases of 12 and 24 words import whole, each to the address derived outside this code base; a
// refused phrase names the rule it fails, before the store is opened, and adds nothing.
TEST_F(WalletStoreCli, PhrasesOfTwelveOrTwentyFourWordsImportAndARefusalNamesItsRule) {
  for (const PhraseImportRow& row : phrase_import_rows()) {
    SCOPED_TRACE(row.label);
    VmrRun r = wallet({"import-mnemonic", row.label}, {}, row.phrase + "\n");
    if (row.address.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "Enter mnemonic: Error: " + row.rule +
                           "\nError importing mnemonic: error.InvalidMnemonic\nerror: "
                           "CommandFailed\n");
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("Address:  " + row.address + "\n"), std::string::npos) << r.err;
    }
  }
  VmrRun list = wallet({"list"});
  EXPECT_EQ(list.err.find("=== WALLETS (2) ===\n\n"), 0u) << list.err;
}

// Runs `vmr wallet import-mnemonic <label>` with a terminal (a pseudo-terminal) as its standard
// input and error, types `phrase` once the program has turned the echo off (or after 5 s, when it
// never does) and returns everything the terminal showed, with the exit status.
struct TerminalRun {
  int exit_code = -1;
  std::string shown;
  bool echo_off_seen = false;
  bool echo_restored = false;
};
TerminalRun import_on_terminal(const std::string& home, const std::string& phrase) {
  TerminalRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slave_path = ::ptsname(master);
  const std::string binary = vmr_binary();
  std::vector<std::string> env = {"HOME=" + home, "VELMOR_WAIT_SCALE=0",
                                  "PATH=" + std::string(std::getenv("PATH"))};
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.push_back("ASAN_OPTIONS=" + std::string(asan));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slave_path.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_WRONLY);
    if (slave < 0 || null < 0) ::_exit(126);
    ::dup2(slave, 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    const char* argv[] = {binary.c_str(), "wallet", "import-mnemonic", "typed", nullptr};
    ::execve(binary.c_str(), const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  // Linux keeps one set of terminal settings for both ends: the master shows the echo flag.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  termios t{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0) {
      run.echo_off_seen = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string typed = phrase + "\n";
  EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  char buf[4096];
  int status = 0;
  while (true) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        run.shown.append(buf, static_cast<size_t>(n));
        continue;
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // What the program wrote just before it ended.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
    run.shown.append(buf, static_cast<size_t>(n));
  run.echo_restored = ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
  ::close(master);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST_F(WalletStoreCli, PhraseTypedOnATerminalIsNotShown) {
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const TerminalRun r = import_on_terminal(home_, phrase);
  EXPECT_EQ(r.exit_code, 0) << r.shown;
  EXPECT_TRUE(r.echo_off_seen);
  EXPECT_TRUE(r.echo_restored);
  EXPECT_NE(r.shown.find("Enter mnemonic: "), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("Address:  BLeUXTx9thHGT7VJUtF9vHEmfMDgW1nnKZ9UVer2CoLX"),
            std::string::npos)
      << r.shown;
  EXPECT_EQ(r.shown.find("sausage"), std::string::npos) << r.shown;
  // A terminal gets the colours that a pipe does not.
  EXPECT_NE(r.shown.find("\x1b[36mNext steps:"), std::string::npos) << r.shown;
}

// A phrase is read whole, however it is laid out: any white space between its words (CRLF, tabs,
// no-break and ideographic spaces), a line of 2,000 bytes, from a pipe or a terminal, and the
// lines of a pipe. Each gives the address derived outside this code base, or a refusal that names
// the rule; nothing of it is shown.
TEST_F(WalletStoreCli, PhrasesAreReadWholeAndSplitOnAnyWhiteSpace) {
  const std::vector<std::string> words = {"legal", "winner", "thank", "year",   "wave",  "sausage",
                                          "worth", "useful", "legal", "winner", "thank", "yellow"};
  const auto joined = [&](size_t from, size_t to, const std::string& space) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (i == from ? "" : space) + words[i];
    return out;
  };
  const std::string phrase = joined(0, 12, " ");
  const std::string address = "BLeUXTx9thHGT7VJUtF9vHEmfMDgW1nnKZ9UVer2CoLX";
  const std::string long_line = std::string(2000 - phrase.size(), ' ') + phrase;
  const std::string refused =
      "\nError importing mnemonic: error.InvalidMnemonic\nerror: CommandFailed\n";
  struct Row {
    const char* name;
    std::string input;
    std::string err_end;  // empty: imported, to `address`
  };
  const std::vector<Row> rows = {
      {"CRLF", phrase + "\r\n", ""},
      {"tabs", joined(0, 12, "\t") + "\n", ""},
      {"no-break spaces", joined(0, 12, "\u00a0") + "\n", ""},
      {"ideographic spaces", joined(0, 12, "\u3000") + "\n", ""},
      {"a line of 2,000 bytes", long_line + "\n", ""},
      {"two lines from a pipe", joined(0, 6, " ") + "\r\n" + joined(6, 12, "\t") + "\n", ""},
      {"a second line adds a word", phrase + "\nyellow\n",
       "Error: Mnemonic needs 12 or 24 words, not 13" + refused},
      {"a zero-width space is no space", joined(0, 12, "\u200b") + "\n",
       "Error: Mnemonic needs 12 or 24 words, not 1" + refused},
      {"white space only", " \t\r\n\n", "Error: no mnemonic provided\nerror: InputError\n"},
      {"more than 64 KiB", std::string(64 * 1024, ' ') + phrase + "\n",
       "Error: the mnemonic input is longer than 65536 bytes\nerror: InputError\n"},
      // A file saved with a byte-order mark: the mark is skipped at the start of piped text, and
      // named anywhere else.
      {"a byte-order mark before the phrase", "\xEF\xBB\xBF" + phrase + "\n", ""},
      {"a byte-order mark inside the phrase",
       joined(0, 6, " ") + " \xEF\xBB\xBF" + joined(6, 12, " ") + "\n",
       "Error: Mnemonic holds a byte-order mark (U+FEFF)" + refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    home_ = make_temp_dir();
    const VmrRun r = wallet({"import-mnemonic", "restored"}, {}, row.input);
    EXPECT_EQ(r.err.find("sausage"), std::string::npos) << r.err;
    if (row.err_end.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(
          r.err.starts_with("Enter mnemonic: === WALLET IMPORTED ===\nLabel:    restored\n"
                            "Address:  " +
                            address + "\n"))
          << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "Enter mnemonic: " + row.err_end);
    }
  }
  // The 2,000-byte line typed on a terminal, not shown.
  home_ = make_temp_dir();
  const TerminalRun typed = import_on_terminal(home_, long_line);
  EXPECT_EQ(typed.exit_code, 0) << typed.shown;
  EXPECT_NE(typed.shown.find("Address:  " + address), std::string::npos) << typed.shown;
  EXPECT_EQ(typed.shown.find("sausage"), std::string::npos) << typed.shown;
}

// At the terminal, the phrase prompt says what happened to a line the terminal cut at 4,095 bytes
// (the rest dropped), rather than judging what is left of it, and names a byte-order mark typed
// or pasted there; neither adds a wallet.
TEST_F(WalletStoreCli, ATerminalLineCutShortOrAByteOrderMarkIsNamed) {
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  struct Row {
    const char* name;
    std::string typed;
    std::string says;
  };
  const std::vector<Row> rows = {
      {"a line of 5,000 bytes", std::string(5'000 - phrase.size(), ' ') + phrase,
       "Error: the line is longer than the terminal takes (4,095 bytes): pipe the phrase "
       "instead\r\nerror: InputError\r\n"},
      {"a byte-order mark before the phrase", "\xEF\xBB\xBF" + phrase,
       "Error: Mnemonic holds a byte-order mark (U+FEFF)\r\nError importing mnemonic: "
       "error.InvalidMnemonic\r\nerror: CommandFailed\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    home_ = make_temp_dir();
    const TerminalRun r = import_on_terminal(home_, row.typed);
    EXPECT_EQ(r.exit_code, 1) << r.shown;
    EXPECT_TRUE(r.echo_restored);
    EXPECT_NE(r.shown.find("Enter mnemonic: \r\n" + row.says), std::string::npos) << r.shown;
    EXPECT_EQ(r.shown.find("sausage"), std::string::npos) << r.shown;
    EXPECT_EQ(wallet({"list"}).err, "No wallets found. Use 'vmr wallet create' to create one.\n");
  }
}

TEST_F(WalletStoreCli, AStoreSealedWithTheEmptyPasswordIsWarnedOfOnce) {
  const std::string& warning = kOpenStoreWarning;
  auto count = [&](const std::string& err) {
    size_t n = 0;
    for (size_t at = err.find(warning); at != std::string::npos; at = err.find(warning, at + 1)) {
      ++n;
    }
    return n;
  };
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    size_t warnings;
  };
  const std::vector<Case> cases = {
      {{"create", "first"}, {}, 1},  // creates the store
      {{"switch", "first"}, {}, 1},  // changes it
      {{"list"}, {}, 0},             // reads it only
      {{"rename", "first", "main"}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    VmrRun r = wallet(c.words, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.err), c.warnings) << r.err;
  }
  // A store with a password of its own is not warned of, from the word or the setting.
  const std::string other = make_temp_dir();
  home_ = other;
  VmrRun word = wallet({"create", "sealed", "pw"});
  EXPECT_EQ(word.exit_code, 0) << word.err;
  EXPECT_EQ(count(word.err), 0u) << word.err;
  VmrRun setting = wallet({"create", "more"}, {{"VELMOR_WALLET_PASSWORD", "pw"}});
  EXPECT_EQ(setting.exit_code, 0) << setting.err;
  EXPECT_EQ(count(setting.err), 0u) << setting.err;
}

TEST_F(WalletStoreCli, KeypairFileImport) {
  std::array<uint8_t, 32> seed{};
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i + 1);
  const Keypair kp = keypair_from_seed(seed).value();
  std::string json = "[";
  for (size_t i = 0; i < kp.secret.size(); ++i)
    json += (i ? "," : "") + std::to_string(kp.secret[i]);
  json += "]";
  const std::string dir = make_temp_dir();
  write_file(dir + "/id.json", json);
  VmrRun r = wallet({"import-file", dir + "/id.json", "from-file"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.err.find("=== WALLET IMPORTED ===\nLabel:    from-file\nAddress:  " +
                 to_base58(kp.public_key) + "\n" + kOpenStoreWarning + "Wallet saved to store.\n"),
      0u)
      << r.err;

  write_file(dir + "/bad.json", "[1, 2, 3]");
  VmrRun bad = wallet({"import-file", dir + "/bad.json", "bad"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Error importing wallet: error.InvalidKeypair\n"), std::string::npos);
  VmrRun usage = wallet({"import-file", dir + "/bad.json"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.err.find("Usage: vmr wallet import-file <path> <label> [password]\n"), 0u);
}

// A key file that is not a regular file is refused at once, before anything is read: a FIFO
// without a writer, a device, a folder, and standard input even when it carries a valid key.
TEST_F(WalletStoreCli, ImportFileTakesOnlyARegularFileAndNeverWaits) {
  const std::string dir = make_temp_dir();
  const std::string fifo = dir + "/id.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string key_json = read_file(write_keypair_file(dir, 7).path);
  struct Case {
    std::string path;
    std::optional<std::string> input;
  };
  const Case cases[] = {{fifo, std::nullopt},
                        {"/dev/zero", std::nullopt},
                        {dir, std::nullopt},
                        {"/dev/stdin", key_json}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto importing = std::async(std::launch::async, [&] {
      return wallet({"import-file", c.path, "k"}, {}, c.input);
    });
    if (importing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release the blocked open so that the test can end.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      importing.wait();
      ADD_FAILURE() << "import-file waited on " << c.path;
      continue;
    }
    VmrRun r = importing.get();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error importing wallet: error.InvalidKeypair\nerror: CommandFailed\n");
  }
  EXPECT_FALSE(file_exists(store_path()));
}

// A store cut short, grown at its end or with a broken header says it is damaged, and no command
// writes over it; a wrong password over a whole store is still a wrong password.
TEST_F(WalletStoreCli, DamagedStoreIsToldApartFromAWrongPassword) {
  create("kept", {"pw"});
  const std::string good = read_file(store_path());
  const std::string damaged = "Error: the wallet store is damaged\n";
  struct Case {
    std::string name;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 20), "StoreDamaged"},
      {"cut inside the header", good.substr(0, 40), "InvalidFormat"},
      {"bytes appended", good + std::string(64, '\0'), "StoreDamaged"},
      {"length byte changed",
       std::string(good).replace(9 + 45, 1, 1, static_cast<char>(good[54] ^ 4)), "StoreDamaged"},
      {"magic changed", "X" + good.substr(1), "InvalidFormat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(store_path(), c.file);
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"list", "--password", "pw"},
                                               {"create", "new", "pw"},
                                               {"switch", "0", "--password", "pw"}}) {
      VmrRun r = wallet(words);
      EXPECT_EQ(r.exit_code, 1) << words[0];
      EXPECT_EQ(r.err, damaged + "error: " + c.error + "\n") << words[0];
    }
    EXPECT_EQ(read_file(store_path()), c.file);
  }

  write_file(store_path(), good);
  VmrRun wrong = wallet({"list", "--password", "guess"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err,
            "Error: the wallet store does not open with this password (give it with --password or "
            "VELMOR_WALLET_PASSWORD)\nerror: WrongPassword\n");
}

// What a save killed before its rename left behind goes with the next change, not with a read.
TEST_F(WalletStoreCli, LeftoverOfAKilledSaveGoesWithTheNextChange) {
  create("old");
  const std::string leftover = store_path() + ".tmp-Ab12Cd";
  write_file(leftover, "half a store");
  EXPECT_EQ(wallet({"list"}).exit_code, 0);
  EXPECT_TRUE(file_exists(leftover));
  VmrRun rename = wallet({"rename", "old", "new"});
  EXPECT_EQ(rename.exit_code, 0) << rename.err;
  EXPECT_FALSE(file_exists(leftover));
}

// A store that is a symbolic link is saved through to the file it names: the link stays, the
// target receives the wallets, its lock is beside it, and a killed save's leftover beside the
// target goes with the next change.
TEST_F(WalletStoreCli, ALinkedStoreIsWrittenThroughToItsTarget) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link text, link name in the folder
  };
  const std::vector<Case> cases = {
      {"absolute", {{"{vault}/wallets.enc", "wallets.enc"}}},
      {"relative", {{"../../vault/wallets.enc", "wallets.enc"}}},
      {"a chain", {{"../../vault/wallets.enc", "hop"}, {"hop", "wallets.enc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_ = make_temp_dir();
    const std::string vault = home_ + "/vault";
    const std::string target = vault + "/wallets.enc";
    create("first");
    std::filesystem::create_directory(vault);
    std::filesystem::rename(store_path(), target);
    const std::string folder = home_ + "/.config/velmor/";
    for (auto [text, name] : c.links) {
      if (text.starts_with("{vault}")) text.replace(0, 7, vault);
      ASSERT_EQ(::symlink(text.c_str(), (folder + name).c_str()), 0);
    }
    const std::string leftover = target + ".tmp-Ab12Cd";
    write_file(leftover, "half a store");

    create("second");
    EXPECT_TRUE(std::filesystem::is_symlink(store_path()));
    EXPECT_FALSE(file_exists(leftover));
    const VmrRun listed = wallet({"list"});
    EXPECT_NE(listed.err.find("=== WALLETS (2) ==="), std::string::npos) << listed.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(vault)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The lock is beside the file it guards; the leftover has gone, and nothing else is there.
    EXPECT_EQ(names, (std::vector<std::string>{"wallets.enc", "wallets.enc.lock"}));
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// The lock file is never followed: a link at its name is refused, naming the file and why, and
// nothing is created or changed.
TEST_F(WalletStoreCli, ALinkAtTheLockIsRefusedWithItsName) {
  create("first");
  const std::string before = read_file(store_path());
  const std::string lock = home_ + "/.config/velmor/wallets.enc.lock";
  const std::string elsewhere = home_ + "/elsewhere";
  std::filesystem::remove(lock);
  ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
  const VmrRun r = wallet({"create", "second"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: the wallet store's lock file " + lock +
                       " is a symbolic link, which is refused (it could make this command "
                       "create or lock another file); remove the link\n"
                       "Error loading wallet store: error.SymLinkLoop\nerror: SymLinkLoop\n");
  EXPECT_FALSE(file_exists(elsewhere));
  EXPECT_EQ(read_file(store_path()), before);
}

// A store that is not a regular file, or a link that leads to none, is refused at once, by
// readers and changers alike, with the store's path and the cause; the error names stay the
// load's. Nothing is created on the way: no lock beside a FIFO or a device, no store where a
// link leads to a missing file.
TEST_F(WalletStoreCli, AStoreThatIsNoFileIsRefusedAtOnceWithItsCause) {
  const std::string folder = home_ + "/.config/velmor";
  const std::string elsewhere = make_temp_dir();
  struct Case {
    std::string name;
    std::function<void()> make;  // what is put at the store's path
    std::string cause;
    std::string error;
    std::string stays_absent;  // nothing may appear here
  };
  auto link_to = [&](const std::string& target) {
    return [&, target] { ASSERT_EQ(::symlink(target.c_str(), store_path().c_str()), 0); };
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(store_path().c_str(), 0600), 0); },
       "a FIFO (named pipe), not a regular file", "ReadError", store_path() + ".lock"},
      {"a link to a FIFO",
       [&] {
         ASSERT_EQ(::mkfifo((elsewhere + "/fifo").c_str(), 0600), 0);
         link_to(elsewhere + "/fifo")();
       },
       "a FIFO (named pipe), not a regular file", "ReadError", elsewhere + "/fifo.lock"},
      {"a link to a device", link_to("/dev/zero"), "a device, not a regular file", "ReadError",
       "/dev/zero.lock"},
      {"a link to a folder", link_to(elsewhere), "a folder, not a regular file", "ReadError",
       elsewhere + ".lock"},
      {"a link in a loop",
       [&] {
         ASSERT_EQ(::symlink("wallets.enc", (folder + "/hop").c_str()), 0);
         link_to("hop")();
       },
       "too many levels of symbolic links", "FileNotFound", folder + "/hop.lock"},
      {"a link to a missing file", link_to(elsewhere + "/gone/wallets.enc"),
       "a symbolic link to " + elsewhere + "/gone/wallets.enc, which does not exist",
       "FileNotFound", elsewhere + "/gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    c.make();
    const std::string said =
        "Error: cannot read the wallet store " + store_path() + ": " + c.cause + "\n";
    const std::vector<std::vector<std::string>> runs = {{"wallet", "list"},
                                                        {"wallet", "create", "new"},
                                                        {"wallet", "switch", "0"},
                                                        {"wallets", "list"}};  // the imageboard's
    for (const auto& words : runs) {
      SCOPED_TRACE(words[0] + " " + words[1]);
      const auto start = std::chrono::steady_clock::now();
      const VmrRun r = run_vmr_within(20'000, words, {{"HOME", home_}});
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
      EXPECT_EQ(r.exit_code, 1);
      const std::string after = words[0] == "wallets"
                                    ? "Cannot open wallet store: " + c.error
                                    : "Error loading wallet store: error." + c.error;
      EXPECT_EQ(r.err, said + after + "\nerror: " + c.error + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(c.stays_absent));
    EXPECT_FALSE(std::filesystem::exists(folder + "/wallets.enc.lock"));
  }
}

// A lock file that is not a regular file is refused with its path and what it is, at once.
TEST_F(WalletStoreCli, ALockThatIsNoFileIsRefusedAtOnce) {
  create("first");
  const std::string before = read_file(store_path());
  const std::string lock = store_path() + ".lock";
  std::filesystem::remove(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  const VmrRun r = wallet({"create", "second"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: cannot open the wallet store's lock file " + lock +
                       ": a FIFO (named pipe), not a regular file\n"
                       "Error loading wallet store: error.NotRegularFile\nerror: NotRegularFile\n");
  EXPECT_EQ(read_file(store_path()), before);
  EXPECT_EQ(wallet({"list"}).exit_code, 0);  // readers take no lock
}

TEST_F(WalletStoreCli, OnePasswordFromOptionOrVariable) {
  create("locked", {"--password", "s3cret"});
  const std::string before = read_file(store_path());

  // Every subcommand opens the store with the same password, given either way.
  VmrRun listed = wallet({"list", "--password", "s3cret"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.err.find("=== WALLETS (1) ==="), std::string::npos);
  VmrRun from_env = wallet({"list"}, {{"VELMOR_WALLET_PASSWORD", "s3cret"}});
  EXPECT_NE(from_env.err.find("=== WALLETS (1) ==="), std::string::npos) << from_env.err;
  create("second", {"s3cret"});  // the positional form of create
  create("third", {}, {{"VELMOR_WALLET_PASSWORD", "s3cret"}});
  EXPECT_EQ(wallet({"switch", "third", "--password", "s3cret"}).exit_code, 0);
  const std::string good = read_file(store_path());

  // A wrong or missing password is refused and the file keeps its bytes.
  const std::string refusal =
      "Error: the wallet store does not open with this password (give it with --password or "
      "VELMOR_WALLET_PASSWORD)\nerror: WrongPassword\n";
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"list"},
           {"create", "intruder", "guess"},
           {"switch", "0", "--password", "guess"},
           {"delete", "locked"},
           {"rename", "locked", "mine", "--password", "guess"},
           {"bundle", "create", "b", "2", "--password", "guess"}}) {
    VmrRun r = wallet(words);
    EXPECT_EQ(r.exit_code, 1) << words[0];
    EXPECT_EQ(r.err, refusal) << words[0];
  }
  VmrRun wrong_env = wallet({"create", "x"}, {{"VELMOR_WALLET_PASSWORD", "nope"}});
  EXPECT_EQ(wrong_env.err, refusal);
  EXPECT_EQ(read_file(store_path()), good);
  EXPECT_NE(before, good);
}

// Root writes into read-only folders: the runs after the folder is closed are the unprivileged
// user's, who owns the home as the user does.
TEST_F(WalletStoreCli, UnsavedWalletIsNeverReportedAsSaved) {
  create("kept");
  const std::string folder = home_ + "/.config/velmor";
  const std::string before = read_file(store_path());
  if (::geteuid() == 0) change_tree_owner(home_, kUnprivilegedUid, kUnprivilegedUid);
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  const auto runs = run_lines_unprivileged(
      {{"wallet", "create", "lost"}, {"wallet", "bundle", "create", "b", "2", "--fund", "0.1"}},
      home_);
  ::chmod(folder.c_str(), 0700);
  if (!runs)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  ASSERT_EQ(runs->size(), 2u);
  const VmrRun& r = (*runs)[0];
  const VmrRun& bundle = (*runs)[1];
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(
      r.err.ends_with("Error saving wallet store: error.AccessDenied\nerror: AccessDenied\n"))
      << r.err;
  EXPECT_EQ(r.err.find("Wallet saved to store."), std::string::npos);
  EXPECT_EQ(bundle.exit_code, 1);
  EXPECT_NE(bundle.err.find("Error saving wallet store: error.AccessDenied\n"), std::string::npos);
  EXPECT_EQ(bundle.err.find("Funding"), std::string::npos) << bundle.err;
  EXPECT_EQ(read_file(store_path()), before);
}

TEST_F(WalletStoreCli, UsageAndUnknownWords) {
  VmrRun bare = wallet({});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_EQ(bare.err.size(), 1563u);
  EXPECT_EQ(bare.err.find("wallet - Wallet operations\n\nUSAGE:\n"), 0u);
  EXPECT_NE(bare.err.find("\nSEND:\n    send <to> <amount> [--token <mint>]  Send SOL or tokens\n"
                          "    send-all <to> [--token <mint>]       Send the whole balance\n"
                          "      a recipient with no account is refused; add --new-recipient for "
                          "a fresh wallet\n\nBUNDLES (groups of wallets):\n"),
            std::string::npos);
  EXPECT_TRUE(bare.err.ends_with("    vmr wallet send 11111...1111 0.5\n"));

  VmrRun unknown = wallet({"frobnicate"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err.find("Unknown wallet subcommand: frobnicate\n" + bare.err), 0u);

  struct Case {
    std::vector<std::string> words;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"create"}, "Usage: vmr wallet create <label> [password]\n"},
      {{"import-mnemonic"},
       "Usage: vmr wallet import-mnemonic <label> [password]\nEnter 12- or 24-word BIP-39 "
       "mnemonic on stdin.\n"},
      {{"switch"}, "Usage: vmr wallet switch <label|index>\n"},
      {{"delete"}, "Usage: vmr wallet delete <label>\n"},
      {{"rename", "a"}, "Usage: vmr wallet rename <old-label> <new-label>\n"},
      {{"bundle", "create", "b"},
       "Usage: vmr wallet bundle create <name> <count> [--fund <amount>] [--password <pw>]\n"},
      {{"bundle", "consolidate"},
       "Usage: vmr wallet bundle consolidate <name> [--to <label>] [--password <pw>]\n"},
      {{"bundle", "create", "b", "1"}, "Error: Count must be 2-20\n"},
      {{"bundle", "create", "b", "21"}, "Error: Count must be 2-20\n"},
      {{"bundle", "create", "b", "300"}, "Error: Invalid count\n"},
      {{"bundle", "create", "b", "3", "--fund", "lots"}, "Error: Invalid amount\n"},
      {{"bundle", "frob"}, "Unknown bundle command: frob\n"},
      {{"show", "x"}, "Error: Invalid wallet address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    VmrRun r = wallet(c.words);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.err.find(c.first_line), 0u) << r.err;
  }
  // Nothing was created by any refusal.
  EXPECT_FALSE(file_exists(store_path()));

  VmrRun bundle_usage = wallet({"bundle"});
  EXPECT_EQ(bundle_usage.exit_code, 0);
  EXPECT_EQ(bundle_usage.err,
            "bundle - Manage wallet bundles\n\nUSAGE:\n    vmr wallet bundle <subcommand>\n\n"
            "COMMANDS:\n    create <name> <count> [--fund <amount>] [--password <pw>]\n"
            "    list [--password <pw>]\n    consolidate <name> [--to <label>] [--password "
            "<pw>]\n");
}

TEST_F(WalletStoreCli, BundlesCreateAndList) {
  create("main");
  VmrRun none = wallet({"bundle", "list"});
  EXPECT_EQ(none.err, "=== WALLET BUNDLES ===\n\nNo bundles found. All 1 wallets are unbundled.\n");

  VmrRun ab = wallet({"bundle", "create", "ab", "2"});
  ASSERT_EQ(ab.exit_code, 0) << ab.err;
  EXPECT_EQ(ab.err.find("Creating bundle 'ab' with 2 wallets...\n  [0] ab-0: "), 0u) << ab.err;
  EXPECT_NE(ab.err.find("\nBundle 'ab' created with 2 wallets\n"), std::string::npos);
  ASSERT_EQ(wallet({"bundle", "create", "abc", "3"}).exit_code, 0);

  VmrRun list = wallet({"bundle", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.err.find("=== WALLET BUNDLES ===\n\nBundle: ab\n  ab-0: "), 0u) << list.err;
  EXPECT_NE(list.err.find("  (2 wallets)\n\nBundle: abc\n  abc-0: "), std::string::npos);
  EXPECT_TRUE(list.err.ends_with("  (3 wallets)\n\n")) << list.err;

  // A 31-byte name leaves no room for "-0": the loop stops, the command still saves, and fails.
  VmrRun long_name = wallet({"bundle", "create", std::string(31, 'n'), "2"});
  EXPECT_EQ(long_name.exit_code, 1);
  EXPECT_TRUE(long_name.err.ends_with("error: InvalidArgument\n")) << long_name.err;
  EXPECT_NE(long_name.err.find("  Error: bundle name too long for label\n"), std::string::npos);
  EXPECT_NE(wallet({"list"}).err.find("=== WALLETS (6) ==="), std::string::npos);
}

// A label is shown on the line of its address: one holding a control, a format character (a
// bidirectional override or isolate, a zero-width space) or any other character the escaper would
// not show is refused, with the reason, wherever a label is given; a store written before the
// check lists such a label escaped, on every command that lists labels.
TEST_F(WalletStoreCli, LabelsThatWouldBeEscapedAreRefusedAndStoredOnesListEscaped) {
  const std::string reason =
      "Error: a wallet label holds only letters, marks, numbers, punctuation, symbols and spaces "
      "(no control, format or other invisible character)\n";
  const std::string a = create("alpha");
  for (const std::string& label :
       {std::string("ab\xe2\x80\xae"
                    "cd"),
        std::string("x\xe2\x81\xa6y"), std::string("e\x1bsc"), std::string("z\xe2\x80\x8bw"),
        std::string("bom\xef\xbb\xbf"), std::string("tab\tx"), std::string("nbsp\xc2\xa0"),
        std::string("alm\xd8\x9c"), std::string("\xff")}) {
    SCOPED_TRACE(::testing::PrintToString(label));
    const VmrRun made = wallet({"create", label});
    EXPECT_EQ(made.exit_code, 1);
    EXPECT_EQ(made.err,
              reason + "Error creating wallet: error.InvalidLabel\nerror: CommandFailed\n");
    const VmrRun renamed = wallet({"rename", "alpha", label});
    EXPECT_EQ(renamed.exit_code, 1);
    EXPECT_EQ(renamed.err,
              reason + "Error renaming wallet: error.InvalidLabel\nerror: CommandFailed\n");
    // Refused before the phrase is asked for.
    const VmrRun phrase = wallet({"import-mnemonic", label}, {},
                                 "legal winner thank year wave sausage worth useful legal winner "
                                 "thank yellow\n");
    EXPECT_EQ(phrase.exit_code, 1);
    EXPECT_EQ(phrase.err,
              reason + "Error importing mnemonic: error.InvalidLabel\nerror: CommandFailed\n");
    // A bundle's labels are its name and a number: such a name makes no wallet at all.
    const VmrRun bundle = wallet({"bundle", "create", label, "2"});
    EXPECT_EQ(bundle.exit_code, 1);
    EXPECT_EQ(bundle.err,
              reason + "Error creating bundle: error.InvalidLabel\nerror: CommandFailed\n");
  }
  // Letters, marks, numbers, punctuation and symbols of any script are labels.
  const std::string b = create(
      "caf\xc3\xa9 \xe2\x82\xac"
      "1 \xf0\x9f\x9a\x80");
  const VmrRun kept = wallet({"list"});
  EXPECT_NE(kept.err.find("=== WALLETS (2) ===\n"), std::string::npos) << kept.err;

  // A store saved with raw labels, as one written before the check could be.
  auto store = load_wallet_store(store_path(), "");
  ASSERT_TRUE(store) << error_name(store.error());
  store->entries[0].label =
      "ab\xe2\x80\xae"
      "cd";
  store->entries[1].label = "e\x1bsc\xe2\x81\xa6";
  ASSERT_TRUE(save_wallet_store(*store, store_path(), ""));
  const std::string shown_first = "ab\\xe2\\x80\\xaecd";
  const std::string shown_second = "e\\x1bsc\\xe2\\x81\\xa6";
  const VmrRun list = wallet({"list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.err.find(list_row(0, shown_first, a, true) + list_row(1, shown_second, b, false)),
            std::string::npos)
      << list.err;
  const VmrRun switched = wallet({"switch", "1"});
  EXPECT_EQ(switched.err.find("Switched to wallet 1: " + shown_second + "\n"), 0u) << switched.err;
  const VmrRun chan_list = run_vmr({"wallets", "list"}, {{"HOME", home_}});
  EXPECT_EQ(chan_list.exit_code, 0);
  EXPECT_NE(chan_list.err.find(shown_first), std::string::npos) << chan_list.err;
  EXPECT_NE(chan_list.err.find(shown_second), std::string::npos) << chan_list.err;
  for (const VmrRun& run : {list, switched, chan_list}) {
    for (const std::string_view raw : {"\xe2\x80\xae", "\xe2\x81\xa6", "\x1b"}) {
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace vmr::testing
