// The virtual-pool query tools against the local node: exact reply texts over a global account
// laid out field by field, every refusal, and the slots each listing keeps or leaves out.
#include "mcp/tools_vpool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "mcp/tool_table.hpp"
#include "support/account_fixtures.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::fixture_key;
using vmr::testing::VpoolHeaderFields;
using vmr::testing::VpoolSlotFields;

// The global account's address, derived here from its seed rather than by the tools' helper.
Pubkey global_address(const Pubkey& program) {
  // A wrong seed in the tools' helper would send their reads to another address, so the tests that
  // preload an account here would get the not-found reply instead of the one they expect.
  const std::string seed = "global_vpool";
  const PdaSeed seeds[] = {PdaSeed::text(seed)};
  return find_program_address(seeds, program)->address;
}

// Puts a global account where the tools look for it and calls a handler with arguments written as
// JSON text. A later preload_global for the same owner replaces the earlier account, which lets
// one test step through several account states.
class VpoolQueryToolsTest : public vmr::testing::ChainToolTest {
 protected:
  // The owner plays two parts: its key derives the address, and it is recorded as the account's
  // owner. A test that needs the two to differ has to call preload itself.
  void preload_global(const std::vector<uint8_t>& data, const Pubkey& owner) {
    preload(global_address(owner), owner, data);
  }
  void preload_global(const std::vector<uint8_t>& data) { preload_global(data, program()); }
  std::string call_text(ToolHandler handler, const std::string& args) {
    return call(handler, nlohmann::json::parse(args));
  }
};

// The standard slot: 0.25 tokens of 10^9 sold, 30 SOL raised against a 60 SOL target (sells are
// half the buys).
const char* const kStandardSlotDetail =
    "Virtual Pool Slot 1\n\nName: Test Token\nSymbol: $TEST\nPool ID: 1\nCreator: {creator}\n"
    "Created At: 1700000000\nGraduated: no\nGraduation Time: 0\n\nBonding Curve:\n"
    "  Base Price: 0.000001000 SOL/token\n  Slope: 0.000000000005000000\n"
    "  Current Price: 0.001251000 SOL/token\n\nToken Metrics:\n  Total Supply: 1000000000.0000\n"
    "  Tokens Sold: 0.2500\n  SOL Raised: 30.0000 SOL\n\nGraduation:\n  Target: 60.0000 SOL\n"
    "  Progress: 50.0%";

// The template must contain "{creator}": without it find returns npos and replace throws. The 9 is
// the placeholder's length. The text is taken by value, so the shared template stays unchanged.
std::string with_creator(std::string text, const Pubkey& creator) {
  text.replace(text.find("{creator}"), 9, to_base58(creator));
  return text;
}

TEST_F(VpoolQueryToolsTest, GetVpoolDescribesTheSlot) {
  // This slot differs from the standard one in its pool id alone, so the "is empty" reply below
  // rests on a zero pool id and not on the status or the amounts.
  VpoolSlotFields empty;
  empty.pool_id = 0;
  VpoolSlotFields standard;
  preload_global(vmr::testing::vpool_global_account({}, {empty, standard}).bytes());
  // The expected price is the base plus the slope times the raw units sold. At 10^9 raw units a
  // token, 0.25 tokens are 250,000,000 units, and 0.000001 + 0.000000000005 x 250,000,000 =
  // 0.001251 SOL.
  const std::string expected = with_creator(kStandardSlotDetail, fixture_key(7));
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":1})"), expected);
  // A slot given as decimal text reads the same.
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":"1"})"), expected);
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":0})"), "Slot 0 is empty (no pool).");

  // A graduated launch without buys: YES, its time, and the 100 SOL target.
  VpoolSlotFields graduated;
  graduated.status = 2;
  graduated.graduated_at = 1'700'086'400;
  graduated.total_buys = 0;
  // These lamports are 12.345678901 SOL, shown rounded as 12.3457. Against the 100 SOL target that
  // is 12.3%.
  graduated.sol_raised = 12'345'678'901;
  // ESC followed by "[2J" clears a terminal's screen. The hex escape stops at '[', which is no hex
  // digit, so the byte in the name is 0x1b alone.
  graduated.name = "Ab\x1b[2Jcd";
  preload_global(vmr::testing::vpool_global_account({}, {graduated}).bytes());
  const std::string text = call_text(tool_get_vpool, R"({"slot":0})");
  EXPECT_NE(text.find("\nGraduated: YES\nGraduation Time: 1700086400\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  SOL Raised: 12.3457 SOL\n\nGraduation:\n  Target: 100.0000 SOL\n"
                      "  Progress: 12.3%"),
            std::string::npos)
      << text;
  // An on-chain name carries no terminal control bytes into the reply.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST_F(VpoolQueryToolsTest, GetVpoolRefusals) {
  // Values of the wrong type (true, 1.0, "one") are reported as a missing parameter, while -1 is
  // read as an integer, given as a number or as text, and then refused for its sign.
  struct Case {
    std::string args;
    std::string reply;
  };
  // Checks of the argument come before any read.
  const std::vector<Case> argument_cases = {
      {"{}", "Missing required parameter: slot (integer)"},
      {R"({"slot":true})", "Missing required parameter: slot (integer)"},
      {R"({"slot":1.0})", "Missing required parameter: slot (integer)"},
      {R"({"slot":"one"})", "Missing required parameter: slot (integer)"},
      {R"({"slot":-1})", "Slot must be a non-negative integer."},
      {R"({"slot":"-1"})", "Slot must be a non-negative integer."},
      {R"({"slot":0})", "Global virtual pool PDA not found."},
  };
  // No account is preloaded yet, so a handler that read first would answer every case with the
  // not-found reply. The last case passes the argument checks and gets just that.
  for (const Case& c : argument_cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call_text(tool_get_vpool, c.args), c.reply);
  }

  VpoolHeaderFields three;
  // The header counts three slots but only two are laid out, which separates two limits: slots 3
  // and 7 fail against the header's count, while slot 2 passes it and fails on the length of the
  // data.
  three.total_slots = 3;
  const auto two_slots = vmr::testing::vpool_global_account(three, {{}, {}});
  struct DataCase {
    std::vector<uint8_t> data;
    std::string args;
    std::string reply;
  };
  // For slot 2 the sizes step over each threshold: 20800 bytes pass the length check but do not
  // decode, 20983 are one byte short of decoding, and the 20984 used after the loop succeed. The
  // 63 bytes of the first row are one less than the 64-byte header.
  const std::vector<DataCase> data_cases = {
      {vmr::testing::vpool_global_account({}, {}).resize(63).bytes(), R"({"slot":0})",
       "Global PDA data too small."},
      {vmr::testing::vpool_global_account({}, {{}}).text(0, "GPVOOLS?").bytes(), R"({"slot":0})",
       "Failed to parse global header."},
      {two_slots.bytes(), R"({"slot":7})", "Slot 7 out of range (num_slots: 3)."},
      {two_slots.bytes(), R"({"slot":3})", "Slot 3 out of range (num_slots: 3)."},
      // Slot 2 needs 2 x 10240 + 320 bytes to be looked at, and 64 + 2 x 10240 + 440 to decode.
      {two_slots.bytes(), R"({"slot":2})", "Account data too small for this slot."},
      {vmr::testing::vpool_global_account(three, {{}, {}}).resize(2 * 10240 + 320).bytes(),
       R"({"slot":2})", "Failed to parse virtual pool slot."},
      {vmr::testing::vpool_global_account(three, {{}, {}}).resize(64 + 2 * 10240 + 439).bytes(),
       R"({"slot":2})", "Failed to parse virtual pool slot."},
  };
  for (const DataCase& c : data_cases) {
    SCOPED_TRACE(c.reply);
    preload_global(c.data);
    EXPECT_EQ(call_text(tool_get_vpool, c.args), c.reply);
  }
  // Slot 2 decodes once 440 of its bytes are there; its pool id is still 0.
  preload_global(
      vmr::testing::vpool_global_account(three, {{}, {}}).resize(64 + 2 * 10240 + 440).bytes());
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":2})"), "Slot 2 is empty (no pool).");

  // The account from the step above is still in place, so this reply comes from the failed request
  // and not from a missing or short account.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":0})"),
            "Failed to fetch global virtual pool state.");
}

TEST_F(VpoolQueryToolsTest, TheGlobalAccountIsReadFromTheProgramOnly) {
  // The address and the data are right and only the owner is wrong. preload_global would not do
  // here, since it would derive the address from the token program as well.
  preload(global_address(program()), kTokenProgramId,
          vmr::testing::vpool_global_account({}, {{}}).bytes());
  const std::string refusal = "Account " + to_base58(global_address(program())) +
                              " is not owned by the program " + to_base58(program()) + ".";
  EXPECT_EQ(call_text(tool_get_vpool, R"({"slot":0})"), refusal);
  EXPECT_EQ(call_text(tool_get_vpool_stats, "{}"), refusal);
  EXPECT_EQ(call_text(tool_list_vpools, "{}"), refusal);
}

TEST_F(VpoolQueryToolsTest, ListVpoolsLeavesOutGraduatedAndNeverUsedSlots) {
  // Two fields decide whether a slot is listed: a pool id of 0 or a status of 2 leaves it out,
  // while statuses 0 and 3 stay in as long as the pool id is set. The other slots are copies of
  // this one, so each differs only in the fields set below.
  VpoolSlotFields active;
  active.name = "Alpha";
  active.symbol = "ALP";
  VpoolSlotFields graduated = active;
  graduated.status = 2;
  VpoolSlotFields free_used = active;  // a free slot that once held a pool
  free_used.status = 0;
  free_used.name = "Bravo";
  free_used.symbol = "BRV";
  free_used.total_buys = 0;
  // With no buys the target is 100 SOL, so 5 SOL give 5.0%. The amount sold is copied from the
  // active slot, which is why the price matches Alpha's.
  free_used.sol_raised = 5'000'000'000;
  VpoolSlotFields flushed = active;
  flushed.status = 3;
  flushed.name = "Charlie";
  VpoolSlotFields never_used = active;
  never_used.pool_id = 0;
  VpoolHeaderFields h;
  h.total_slots = 5;
  // Seven active and two graduated pools do not match the five slots below, so the reply's first
  // line has to come from the header's counters and not from counting slots.
  h.active_pools = 7;
  h.graduated_pools = 2;
  h.total_volume = 123'456'789'000;
  preload_global(
      vmr::testing::vpool_global_account(h, {active, graduated, never_used, free_used, flushed})
          .bytes());
  const std::string alpha_curve =
      "50.0% to graduation\n   SOL Raised: 30.0000 / 60.0000 SOL\n"
      "   Price: 0.001251000 SOL/token\n";
  // The number before a name counts the entries printed, while "Slot" is the index in the account:
  // entries 1, 2 and 3 are slots 0, 3 and 4. The index is what get_vpool takes.
  EXPECT_EQ(call_text(tool_list_vpools, "{}"),
            "Virtual Pools | Active: 7 | Graduated: 2 | Total Volume: 123.4568 SOL\n\n"
            "1. Alpha ($ALP) | " +
                alpha_curve +
                "   Slot: 0\n\n"
                "2. Bravo ($BRV) | 5.0% to graduation\n   SOL Raised: 5.0000 / 100.0000 SOL\n"
                "   Price: 0.001251000 SOL/token\n   Slot: 3\n\n"
                "3. Charlie ($ALP) | " +
                alpha_curve + "   Slot: 4\n\n");

  // Only graduated and never-used slots: nothing to list.
  preload_global(vmr::testing::vpool_global_account(h, {graduated, never_used}).bytes());
  EXPECT_EQ(call_text(tool_list_vpools, "{}"),
            "Virtual Pools | Active: 7 | Graduated: 2 | Total Volume: 123.4568 SOL\n\n"
            "No active virtual pools found.");
}

TEST_F(VpoolQueryToolsTest, ListVpoolsLimitsAndTheEndOfTheData) {
  VpoolHeaderFields h;
  h.total_slots = 60;
  // All sixty default slots qualify for the list and outnumber its cap of 50, so the number of
  // entries depends on the limit alone.
  std::vector<VpoolSlotFields> slots(60);
  preload_global(vmr::testing::vpool_global_account(h, slots).bytes());
  // An entry prints "   Slot: " once, so counting that text counts the entries.
  auto entries = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("   Slot: "); at != std::string::npos;
         at = text.find("   Slot: ", at + 1)) {
      ++n;
    }
    return n;
  };
  struct Case {
    std::string args;
    size_t entries;
  };
  // An absent or unreadable limit gives 10, values below 1 are raised to 1, and 500 is cut to 50.
  // A limit given as decimal text counts like the number.
  for (const Case& c : {Case{"{}", 10}, Case{R"({"limit":0})", 1}, Case{R"({"limit":-4})", 1},
                        Case{R"({"limit":500})", 50}, Case{R"({"limit":7})", 7},
                        Case{R"({"limit":"7"})", 7}, Case{R"({"limit":"x"})", 10}}) {
    SCOPED_TRACE(c.args);
    const std::string text = call_text(tool_list_vpools, c.args);
    EXPECT_EQ(entries(text), c.entries);
    const std::string last = std::to_string(c.entries);
    EXPECT_NE(text.find("\n" + last + ". Test Token ($TEST) | "), std::string::npos);
    // No slot is skipped here, so entry n sits in slot n - 1: with a limit of 7 the reply ends
    // with entry 7 and "Slot: 6".
    EXPECT_TRUE(text.ends_with("   Slot: " + std::to_string(c.entries - 1) + "\n\n"));
  }

  // The header counts 5 slots; the data holds 2 whole ones and 300 bytes of a third, which is
  // looked at but does not decode.
  h.total_slots = 5;
  // The account is 64 + 20480 + 300 = 20844 bytes: past the 20800 at which slot 2 is looked at,
  // short of the 20984 it needs to decode. The cut slot is dropped and the two whole ones are
  // still listed.
  preload_global(
      vmr::testing::vpool_global_account(h, {{}, {}, {}}).resize(64 + 2 * 10240 + 300).bytes());
  EXPECT_EQ(entries(call_text(tool_list_vpools, "{}")), 2u);
}

TEST_F(VpoolQueryToolsTest, ListVpoolsReadsUnderTheBuiltInProgram) {
  // Address and owner both follow the built-in program, while the endpoint below names another
  // one, so only a tool that does not use the endpoint's program finds this account.
  preload_global(vmr::testing::vpool_global_account({}, {{}}).bytes(), default_program_id());
  const Json args = Json::object();
  const McpEndpoint elsewhere{"localhost", node_.url(), fixture_key(0x77)};
  auto listed = tool_list_vpools(elsewhere, &args);
  ASSERT_TRUE(listed.has_value());
  EXPECT_NE(listed->find("1. Test Token ($TEST)"), std::string::npos) << *listed;
  // The other two tools read under the server's program.
  auto stats = tool_get_vpool_stats(elsewhere, &args);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, "Global virtual pool PDA not found. Virtual pools may not be initialized.");
}

TEST_F(VpoolQueryToolsTest, ListVpoolsRefusals) {
  // The hint follows the replies for a missing account and a failed read. The replies about short
  // data or a bad header come without it, since an account was found.
  const std::string hint = " Virtual pools may not be initialized on this network.";
  EXPECT_EQ(call_text(tool_list_vpools, "{}"), "Global virtual pool PDA not found." + hint);
  preload_global(vmr::testing::vpool_global_account({}, {}).resize(10).bytes());
  EXPECT_EQ(call_text(tool_list_vpools, "{}"), "Global PDA data too small.");
  preload_global(vmr::testing::vpool_global_account({}, {}).text(0, "XPVOOLS!").bytes());
  EXPECT_EQ(call_text(tool_list_vpools, "{}"), "Failed to parse global header.");
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call_text(tool_list_vpools, "{}"), "Failed to fetch global virtual pool state." + hint);
}

TEST_F(VpoolQueryToolsTest, GetVpoolStatsGivesSolAndLamports) {
  VpoolHeaderFields h;
  // The header counts four slots and none is laid out: the stats need the header alone.
  h.total_slots = 4;
  h.next_pool_id = 9;
  h.active_pools = 3;
  h.graduated_pools = 1;
  h.fee_balance = 1'234'500'000;
  // Shown as 98.7654 SOL after rounding 98.7654321, which is why the reply adds the exact lamports
  // in brackets.
  h.total_volume = 98'765'432'100;
  preload_global(vmr::testing::vpool_global_account(h, {}).bytes());
  EXPECT_EQ(call_text(tool_get_vpool_stats, "{}"),
            "Virtual Pool Global Stats\n\nTotal Slots: 4\nNext Pool ID: 9\nActive Pools: 3\n"
            "Graduated Pools: 1\n\nFee Balance: 1.2345 SOL (1234500000 lamports)\n"
            "Total Volume: 98.7654 SOL (98765432100 lamports)");

  preload_global(vmr::testing::vpool_global_account(h, {}).resize(40).bytes());
  EXPECT_EQ(call_text(tool_get_vpool_stats, "{}"), "Global PDA data too small.");
  preload_global(vmr::testing::vpool_global_account(h, {}).text(0, "GPVOOLS?").bytes());
  EXPECT_EQ(call_text(tool_get_vpool_stats, "{}"), "Failed to parse global header.");
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call_text(tool_get_vpool_stats, "{}"), "Failed to fetch global virtual pool state.");
}

TEST(VpoolQueryToolTable, NamesTheHandlersAndTheirArguments) {
  EXPECT_EQ(find_mcp_tool("get_vpool"), tool_get_vpool);
  EXPECT_EQ(find_mcp_tool("list_vpools"), tool_list_vpools);
  EXPECT_EQ(find_mcp_tool("get_vpool_stats"), tool_get_vpool_stats);
  // Parsing the document also shows that the schemas, which are stored as text, join up into valid
  // JSON.
  const Json list = Json::parse(mcp_tool_list_document());
  for (const Json& t : list) {
    const auto& props = t["inputSchema"]["properties"];
    if (t["name"] == "get_vpool") {
      EXPECT_EQ(props.size(), 1u);
      EXPECT_EQ(props["slot"]["type"], "integer");
      EXPECT_EQ(t["inputSchema"]["required"], Json::array({"slot"}));
    } else if (t["name"] == "list_vpools") {
      EXPECT_EQ(props.size(), 1u);
      EXPECT_EQ(props["limit"]["type"], "integer");
      // The published default has to agree with the ten entries the handler lists when no limit is
      // given.
      EXPECT_EQ(props["limit"]["default"], 10);
      EXPECT_FALSE(t["inputSchema"].contains("required"));
    } else if (t["name"] == "get_vpool_stats") {
      EXPECT_TRUE(props.empty());
      EXPECT_FALSE(t["inputSchema"].contains("required"));
    }
  }
}

}  // namespace
}  // namespace vmr::mcp
