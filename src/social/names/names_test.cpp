/*
 * Runs the names command against a local node whose accounts are laid out by hand, and compares
 * the exact stderr text and error code. The byte builders write records and configs field by field
 * with their own offsets, so a shifted offset in the decoder shows up as a failed test. The
 * fixture points the cluster URL and program id at the node; a test resets it, moves it to a known
 * slot, preloads accounts and then runs the command.
 */
#include "social/names/names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/little_endian.hpp"
#include "social/social.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::LocalNode;

// The names program of these tests and the addresses derived under it (once, with @solana/kit):
// the records of "alice", "a-b" and "0x1" (seeds "name", a zero byte, the name) and the config.
constexpr std::string_view kProgram = "Names11111111111111111111111111111111111111";
constexpr std::string_view kAliceRecord = "4XfYqseRupFJ2uREZVYeEak62d8MzQNSfjQdhAqV5eDp";
constexpr std::string_view kABRecord = "34jfoiC3dkmmKrPfMGqh8BMXh63qorAC4eN7AYJsRb4T";
constexpr std::string_view k0x1Record = "CHLqNpzfk1ykMmSvq4CExSdcQjLFwDZ8nJvjXmZXiUxA";
constexpr std::string_view kConfig = "2J63X73rrjnDo9wuWB6PKSyraZLJY33aJHQ6NV232JEJ";

// Dereferences the result unchecked, so it takes only valid base58 constants.
Pubkey key(std::string_view text) { return *pubkey_from_base58(text); }
// A key of one repeated byte, which makes owner (1) and target (2) tell apart in the output if the
// two fields were swapped.
Pubkey filled(uint8_t b) {
  Pubkey k;
  k.bytes.fill(b);
  return k;
}

// A name record laid out field by field.
std::vector<uint8_t> name_record(std::string_view name, uint64_t registered, uint64_t expiry,
                                 std::string_view magic = "MNR1") {
  // The magic is padded to 7 bytes, the length byte takes offset 7, and the name field runs from 8
  // to 39. Two keys and two u64 slots then bring the record to 40 + 64 + 16 = 120 bytes, the
  // shortest that decodes.
  std::vector<uint8_t> d(magic.begin(), magic.end());
  d.resize(7, 0);
  // Stores the real length of the name, even one outside 3..32, so that a test can build a record
  // that must not decode.
  put_u8(d, static_cast<uint8_t>(name.size()));
  std::vector<uint8_t> name_field(32, 0);
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 32), name_field.begin());
  d.insert(d.end(), name_field.begin(), name_field.end());
  put_pubkey(d, filled(1));  // owner
  put_pubkey(d, filled(2));  // target
  put_u64(d, registered);
  put_u64(d, expiry);
  return d;
}

// The padding to 88 puts the grace at its offset and makes the account 96 bytes, exactly the
// minimum.
std::vector<uint8_t> config_account(uint64_t grace) {
  std::vector<uint8_t> d{'M', 'N', 'C', '1'};
  d.resize(88, 0);
  put_u64(d, grace);
  return d;
}

class NamesTest : public ::testing::Test {
 protected:
  NamesTest()
      : node_(LocalNode::instance()),
        settings_(Settings()
                      .set(Setting::MireltaRpcUrl, node_.url())
                      .set(Setting::NamesProgramId, std::string(kProgram))) {}

  // Puts one account on the node. The owner defaults to the names program; passing another builds
  // the foreign-owner case.
  void preload(std::string_view address, const std::vector<uint8_t>& data,
               std::string_view owner = kProgram) {
    node_.admin("accounts", testing::node_accounts_json(
                                {testing::node_account_json(key(address), key(owner), data)}));
  }
  // Moves the node on by 100 blocks and returns the slot it reports, so each call changes the
  // node's state.
  uint64_t slot() {
    auto reply = node_.admin("advance", R"({"blocks":100})");
    // Skips the 7 characters of "slot": with its quotes and colon; stoull then stops at the first
    // character that is not a digit.
    return std::stoull(reply.substr(reply.find("\"slot\":") + 7));
  }
  // Enters through run_names_command rather than names_lookup, so the choice of subcommand and the
  // usage text are covered too.
  CommandResult run(std::vector<std::string_view> words) {
    return run_names_command(testing::command_context_with(settings_), words);
  }

  // Declared before settings_, whose initializer calls node_.url(); members are initialized in the
  // order of their declaration.
  LocalNode& node_;
  // The local node as the Mirelta cluster, holding the names program.
  const Settings settings_;
};

TEST_F(NamesTest, StatusFollowsSlotExpiryAndGrace) {
  const uint64_t now = slot();
  struct Case {
    const char* label;
    uint64_t expiry;
    std::optional<uint64_t> grace;  // none: no config account
    std::string_view status;
  };
  // The expiries stand relative to now. Taking now as 100, "past grace" has 80 + 5 = 85, already
  // behind, while "overflowing grace" adds UINT64_MAX to 99, which saturates instead of wrapping
  // to a small number and so stays in grace.
  const Case cases[] = {
      {"active", now + 10, 5, "active"},
      {"expiry at the slot", now, 5, "expired, in grace (only the owner can renew)"},
      {"grace 0", now, 0, "expired, past grace (claimable)"},
      {"past grace", now - 20, 5, "expired, past grace (claimable)"},
      {"overflowing grace", now - 1, UINT64_MAX, "expired, in grace (only the owner can renew)"},
      {"config missing", now, std::nullopt, "expired (grace unknown: config unreadable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    node_.reset();
    // The expiries were computed from now, so after the reset the node has to reach that very slot
    // again or the cases would test other distances.
    ASSERT_EQ(slot(), now);
    preload(kAliceRecord, name_record("alice", 7, c.expiry));
    // Without a grace no config account is loaded, which is how the unreadable config comes about.
    if (c.grace) preload(kConfig, config_account(*c.grace));
    CapturedStderr err;
    ASSERT_TRUE(run({"lookup", "alice.mirl"}));
    EXPECT_EQ(err.text, fmt::format("alice.mirl  {}\n  owner       {}\n  target      {}\n"
                                    "  record      {}\n  registered  slot 7\n"
                                    "  expires     slot {} (now {})\n",
                                    c.status, to_base58(filled(1)), to_base58(filled(2)),
                                    kAliceRecord, c.expiry, now));
  }
}

TEST_F(NamesTest, ConfigWithoutMagicOrTooShortIsUnreadable) {
  const uint64_t now = slot();
  // Each variant breaks one condition of read_grace: the first only the magic, the second only the
  // length, at 95 of the 96 bytes needed.
  std::vector<uint8_t> bad_magic = config_account(5);
  bad_magic[0] = 'X';
  std::vector<uint8_t> short_config = config_account(5);
  short_config.pop_back();
  for (const auto& config : {bad_magic, short_config}) {
    node_.reset();
    // Brings the node back to now, the record's expiry slot. The name must be expired here,
    // because the config is not read for an active one.
    slot();
    preload(kAliceRecord, name_record("alice", 7, now));
    preload(kConfig, config);
    CapturedStderr err;
    ASSERT_TRUE(run({"lookup", "alice"}));
    EXPECT_NE(err.text.find("expired (grace unknown: config unreadable)"), std::string::npos);
  }
}

TEST_F(NamesTest, RecordRefusals) {
  // One byte less than the 120 of a full record, so only the size check can refuse it.
  std::vector<uint8_t> short_record = name_record("alice", 1, 2);
  short_record.pop_back();
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    std::string_view owner;
    std::string expected;
  };
  const std::string not_decoding = fmt::format(
      "Error: record {} is owned by the names program but does not decode\n", kAliceRecord);
  // The cases follow the order of the checks: owner, then magic, size and name length, then the
  // stored name. The last three names are 5, 9 and 5 bytes long, so they decode and are refused
  // only by the comparison; the escape byte and the line feed must appear as "?" in the message.
  const Case cases[] = {
      {"foreign owner", name_record("alice", 1, 2), "11111111111111111111111111111111",
       fmt::format("Error: account {} exists but is not owned by the names program\n",
                   kAliceRecord)},
      {"bad magic", name_record("alice", 1, 2, "MNR2"), kProgram, not_decoding},
      {"short", short_record, kProgram, not_decoding},
      {"name length 2", name_record("al", 1, 2), kProgram, not_decoding},
      {"another name", name_record("bobby", 1, 2), kProgram,
       fmt::format("Error: record {} holds \"bobby\", not \"alice\"\n", kAliceRecord)},
      {"control bytes", name_record("al\x1b[2Jice", 1, 2), kProgram,
       fmt::format("Error: record {} holds \"al?[2Jice\", not \"alice\"\n", kAliceRecord)},
      {"a line feed", name_record("al\nce", 1, 2), kProgram,
       fmt::format("Error: record {} holds \"al?ce\", not \"alice\"\n", kAliceRecord)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    node_.reset();
    // No slot is set here, since these records are refused before the command asks for one.
    preload(kAliceRecord, c.data, c.owner);
    CapturedStderr err;
    auto r = run({"lookup", "alice.mirl"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidAccountData);
    EXPECT_EQ(err.text, c.expected);
  }
}

TEST_F(NamesTest, NameAndSuffixChecks) {
  const std::string bad_name_tail =
      ": 3..32 of a-z 0-9 -, lowercase, no leading or trailing hyphen\n";
  const std::string only_mirl = "Invalid name: only .mirl is active (.ai .agi .asi are not yet)\n";
  struct Case {
    std::string_view word;
    std::string expected;
  };
  // One byte over the limit of 32, as "ab" is one byte under the minimum of 3.
  const std::string long_name(33, 'a');
  const Case refused[] = {
      {"alice.other", only_mirl},
      {"alice.mirl.x", only_mirl},
      {"ab", "Invalid name \"ab\"" + bad_name_tail},
      {long_name, "Invalid name \"" + long_name + "\"" + bad_name_tail},
      {"-abc", "Invalid name \"-abc\"" + bad_name_tail},
      {"abc-.mirl", "Invalid name \"abc-\"" + bad_name_tail},
      {"Alice", "Invalid name \"Alice\"" + bad_name_tail},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.word);
    CapturedStderr err;
    auto r = run({"lookup", c.word});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidArgument);
    EXPECT_EQ(err.text, c.expected);
  }
  // Accepted names that have no record: the derived record address is named.
  const std::pair<std::string_view, std::string_view> unregistered[] = {
      {"a-b", kABRecord}, {"0x1.mirl", k0x1Record}, {"alice", kAliceRecord}};
  // Covers a hyphen inside a name and a digit in front, and the expected addresses pin the seeds
  // and their order.
  for (const auto& [word, record] : unregistered) {
    SCOPED_TRACE(word);
    CapturedStderr err;
    ASSERT_TRUE(run({"lookup", word}));
    // The output carries the name without its suffix; for a word with no dot, find gives npos and
    // substr keeps the whole word.
    const std::string_view bare = word.substr(0, word.find('.'));
    EXPECT_EQ(err.text,
              fmt::format("{}.mirl  unregistered (record {} does not exist)\n", bare, record));
  }
}

TEST_F(NamesTest, Words) {
  {
    CapturedStderr err;
    auto r = run({"lookup"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::MissingArgument);
    EXPECT_EQ(err.text, "Usage: vmr names lookup <name>[.mirl]\n");
  }
  {
    CapturedStderr err;
    auto r = run({"whois"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::InvalidArgument);
    EXPECT_TRUE(err.text.starts_with("Unknown names subcommand: whois\nvmr names — "));
  }
  // No words, "help" and "--help" print the usage and succeed, unlike an unknown word, which
  // prints it after an error line and fails.
  for (auto words : {std::vector<std::string_view>{}, {"help"}, {"--help"}}) {
    CapturedStderr err;
    ASSERT_TRUE(run(words));
    EXPECT_TRUE(err.text.starts_with(
        "vmr names — .mirl names on the Mirelta cluster (read-only)\n\nUSAGE:\n"
        "    vmr names lookup <name>[.mirl]   Owner, target and expiry, or \"unregistered\"\n"
        "    vmr names help                   This text\n\n"));
    // The usage names the endpoint from the settings handed in, here the local node.
    EXPECT_NE(err.text.find(node_.url()), std::string::npos);
  }
}

}  // namespace
}  // namespace vmr
