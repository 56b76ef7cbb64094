// The virtual-pool transaction tools: their own instruction variants to exact
// bytes, every refusal in the order the checks run, and each tool's dry run and
// real send as the local node recorded them.
#include "mcp/tools_vpool_tx.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "mcp/tool_table.hpp"
#include "pool/instructions_test_fixture.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::ExpectedAccount;
using vmr::testing::fixture_key;
using vmr::testing::LoggedAccount;
using vmr::testing::LoggedInstruction;
using vmr::testing::test_key;

using testing::b58;

// ---- Builders -----------------------------------------------------------------------------------

TEST(VpoolToolInstructions, MatchTheirLayouts) {
  using vmr::testing::kProgram;
  using vmr::testing::kUser;
  // Each key has its own fill value, so two accounts swapped in a builder's list change the
  // result. The same key twice, as the mint is in the graduate case, must therefore come from the
  // builder.
  const Pubkey global = test_key(0x31), mint = test_key(0x32), claim = test_key(0x33),
               real_mint = test_key(0x34), user_token = test_key(0x35), state = test_key(0x36);
  // The account list that three of the six builders here share: create, claim creator and farm
  // commit. "w" is writable, "sw" a writable signer and "-" neither, and the order counts as well
  // as the flags.
  const std::vector<ExpectedAccount> global_user_system = {
      {global, "w"}, {kUser, "sw"}, {kSystemProgramId, "-"}};
  // name "Moon" (4 bytes + 28 zero), symbol "MN" (2 + 6), URI "ipfs://x" (8 +
  // 120), then base price 1000, slope 100, supply 10^18.
  const std::string create_hex = "6574616572637076" + std::string("4D6F6F6E") +
                                 std::string(56, '0') + "4D4E" + std::string(12, '0') +
                                 "697066733A2F2F78" + std::string(240, '0') + "E803000000000000" +
                                 "6400000000000000" + "000064A7B3B6E00D";
  // Each case pairs a builder call with the accounts and data bytes it must give. The create case
  // takes a pointer into create_hex, which is a named local so that the text outlives the run at
  // the end of the test.
  const vmr::testing::IxCase cases[] = {
      {"create: 200 bytes, a URI and no creator-percent or kind byte",
       [&](Instruction& ix) {
         // The numbers are little-endian u64s: 1000 is 0x3E8 and reads E803000000000000, 100 is
         // 0x64, and 10^18 is 0x0DE0B6B3A7640000 and reads 000064A7B3B6E00D. The text fields carry
         // no length, only zero padding.
         tool_create_vpool_ix(ix, kProgram, global, kUser,
                              {.name = "Moon",
                               .symbol = "MN",
                               .uri = "ipfs://x",
                               .base_price = 1000,
                               .slope = 100,
                               .total_supply = 1'000'000'000'000'000'000ull});
       },
       global_user_system, create_hex.c_str()},
      {"graduate: six accounts, the mint twice and writable both times",
       [&](Instruction& ix) {
         // The slot's four bytes all differ, so byte order shows: 0x01020304 must come out as
         // 04030201. The bump FD follows at byte 12 and ends the 13 bytes.
         tool_graduate_vpool_ix(ix, kProgram, global, kUser, mint, 0xFD, 0x01020304);
       },
       {{global, "w"},
        {kUser, "sw"},
        {mint, "w"},
        {mint, "w"},
        {kTokenProgramId, "-"},
        {kSystemProgramId, "-"}},
       "000064617267707604030201FD"},
      {"claim vested: the real mint stands where the command passes the mint "
       "authority",
       [&](Instruction& ix) {
         // The claim, the mint and the token account are neighbours in both the parameter list and
         // the account list, and all are of type Pubkey, so the compiler would accept them in a
         // wrong order. The distinct keys catch that here.
         tool_claim_vpool_vested_ix(ix, kProgram, global, claim, real_mint, user_token, kUser, 9);
       },
       {{global, "w"},
        {claim, "w"},
        {real_mint, "w"},
        {user_token, "w"},
        {kUser, "sw"},
        {real_mint, "w"},
        {kTokenProgramId, "-"},
        {kSystemProgramId, "-"}},
       "006D69616C63707609000000"},
      {"claim creator: no creator claim address",
       [&](Instruction& ix) { tool_claim_vpool_creator_ix(ix, kProgram, global, kUser, 2); },
       global_user_system, "7472636D69616C6302000000"},
      {"farm commit: the slot where the command sends its commitment",
       [&](Instruction& ix) {
         // The largest u32 must fill all four slot bytes with FF, which shows that the field is
         // written unsigned and at full width.
         tool_vpool_farm_commit_ix(ix, kProgram, global, kUser, 4294967295u);
       },
       global_user_system, "000074636D667076FFFFFFFF"},
      {"farm init: an existing farming-state account",
       [&](Instruction& ix) { tool_init_vpool_farming_ix(ix, kProgram, global, state, kUser, 5); },
       {{global, "w"}, {state, "w"}, {kUser, "sw"}, {kSystemProgramId, "-"}},
       "000074696E66707605000000"},
  };
  vmr::testing::run_ix_cases(cases);
}

// The builder cuts instead of refusing. The create tool refuses a long name or symbol before it
// gets here, but passes a long URI on, so for the URI this cut is what keeps the layout at 200
// bytes.
TEST(VpoolToolInstructions, CreateCutsLongTextsToTheirFields) {
  Instruction ix;
  // Each text is longer than its field (40 for 32, 12 for 8, 300 for 128) and uses a letter of its
  // own, so an overrun into the next field would show as a wrong letter.
  const std::string name(40, 'n'), symbol(12, 's'), uri(300, 'u');
  tool_create_vpool_ix(
      ix, test_key(1), test_key(2), test_key(3),
      {.name = name, .symbol = symbol, .uri = uri, .base_price = 1, .slope = 2, .total_supply = 3});
  // The length is checked with ASSERT because the reads below index up to byte 192 and mean
  // nothing if the layout has another size.
  ASSERT_EQ(ix.data_len, 200u);
  // Bytes 8 to 175 are the three text fields end to end: 32 + 8 + 128 = 168 bytes after the 8-byte
  // tag.
  const std::string data(ix.data.begin() + 8, ix.data.begin() + 176);
  EXPECT_EQ(data, std::string(32, 'n') + std::string(8, 's') + std::string(128, 'u'));
  // The numbers are little-endian, so a small value sits in the first byte of its field. Finding
  // 1, 2 and 3 at 176, 184 and 192 shows that the cut texts did not shift or overwrite them.
  EXPECT_EQ(ix.data[176], 1);
  EXPECT_EQ(ix.data[184], 2);
  EXPECT_EQ(ix.data[192], 3);
}

// ---- Schemas ------------------------------------------------------------------------------------

TEST(VpoolToolSchemas, PublishWhatTheHandlersRead) {
  // One row per tool: what the published schema must say and which handler the name must lead to.
  // A parameter added to a handler needs its entry here and in the schema.
  struct Row {
    std::string name;
    ToolHandler handler;
    std::vector<std::string> properties;  // besides keypair and dry_run
    // Compared as a list, so the schema must name these in this order; the properties are compared
    // as a set and may come in any order.
    std::vector<std::string> required;
  };
  const std::vector<Row> rows = {
      {"init_vpool_global", tool_init_vpool_global, {}, {}},
      {"create_vpool",
       tool_create_vpool,
       {"name", "symbol", "total_supply", "base_price", "slope", "uri"},
       {"name", "symbol", "total_supply", "base_price", "slope"}},
      {"buy_vpool_tokens", tool_buy_vpool_tokens, {"slot", "sol_amount"}, {"slot", "sol_amount"}},
      {"sell_vpool_tokens",
       tool_sell_vpool_tokens,
       {"slot", "token_amount"},
       {"slot", "token_amount"}},
      {"graduate_vpool", tool_graduate_vpool, {"slot"}, {"slot"}},
      {"claim_vpool_vested", tool_claim_vpool_vested, {"slot"}, {"slot"}},
      {"claim_vpool_creator", tool_claim_vpool_creator, {"slot"}, {"slot"}},
      {"flush_vpool", tool_flush_vpool, {"slot"}, {"slot"}},
      {"vpool_farm_commit", tool_vpool_farm_commit, {"slot"}, {"slot"}},
      {"init_vpool_farming",
       tool_init_vpool_farming,
       {"slot", "farming_state"},
       {"slot", "farming_state"}},
      {"delegate_vpool_creator",
       tool_delegate_vpool_creator,
       {"slot", "new_authority"},
       {"slot", "new_authority"}},
  };
  const Json list = Json::parse(mcp_tool_list_document());
  // The expected JSON type is looked up by property name alone, so a name must mean the same type
  // in every tool. A new integer parameter has to be added here, or the test expects a string.
  const std::set<std::string> integers = {"slot",       "sol_amount", "token_amount",
                                          "base_price", "slope",      "total_supply"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookup by name is compared with the handler's address, so two rows with swapped handlers
    // fail even though both names exist.
    EXPECT_EQ(find_mcp_tool(row.name), row.handler);
    // Points into the parsed list, which outlives the loop. It stays null when no entry has the
    // name, and the ASSERT below then stops the test before the pointer is used.
    const Json* tool = nullptr;
    for (const Json& t : list) {
      if (t["name"] == row.name) tool = &t;
    }
    ASSERT_NE(tool, nullptr);
    const Json& schema = (*tool)["inputSchema"];
    std::set<std::string> properties;
    for (const auto& [key, value] : schema["properties"].items()) {
      properties.insert(key);
      const std::string kind = integers.contains(key) ? "integer"
                               : key == "dry_run"     ? "boolean"
                                                      : "string";
      EXPECT_EQ(value["type"], kind) << key;
    }
    std::set<std::string> want(row.properties.begin(), row.properties.end());
    // These two are added for every row, so a tool that does not publish both of them fails.
    want.insert({"keypair", "dry_run"});
    EXPECT_EQ(properties, want);
    std::vector<std::string> required;
    // A schema may leave out "required" altogether, which reads as an empty list. That is how
    // init_vpool_global, with no required parameter, passes in either form.
    if (schema.contains("required")) required = schema["required"].get<std::vector<std::string>>();
    EXPECT_EQ(required, row.required);
  }
}

// ---- Against the node ---------------------------------------------------------------------------

std::array<uint8_t, 4> le32(uint32_t v) {
  // Low byte first, so pool id 7 becomes 07 00 00 00. The mint and holder-claim addresses are
  // derived from these four bytes; another width or byte order would give other addresses.
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Runs the tools against a local node and compares what its log recorded with addresses derived
// here. Most tests go through sends_one, which makes a dry run and then a real send. Those checks
// count over the whole log, so they need a fresh one: a test that sends a second time through them
// first resets the node and funds the user again. Refusal tests call the handler directly and then
// check that the log holds no transaction.
class VpoolTxToolsTest : public vmr::testing::ChainToolTest {
 protected:
  // The global account's address, derived here from its seed.
  Pubkey global() const {
    const PdaSeed seeds[] = {PdaSeed::text(kGlobalSeed)};
    return find_program_address(seeds, program())->address;
  }

  // A global account whose slot `index` holds pool 7 with `status` and the real
  // mint at 312.
  void preload_slot(uint8_t status, size_t slots = 2, size_t index = 1) {
    // `index` must be below `slots`. The slots that are not named keep their default fields, which
    // the claim test on slot 0 uses as a pool that is not graduated.
    std::vector<vmr::testing::VpoolSlotFields> fields(slots);
    fields[index].status = status;
    fields[index].pool_id = kPoolId;
    vmr::testing::VpoolHeaderFields h;
    // The header's count is kept equal to the number of slots actually laid out, so header and
    // data agree.
    h.total_slots = static_cast<uint32_t>(slots);
    auto account = vmr::testing::vpool_global_account(h, fields);
    // A slot starts after the 64-byte header at index * 10240. For the default index 1 the mint is
    // written at 64 + 10240 + 312 = 10616.
    account.key(64 + index * 10240 + 312, real_mint);
    preload(global(), program(), account.bytes());
  }

  // Adds the test user's key pair to the arguments. Cases that name a key pair of their own use
  // call directly.
  std::string call_text(ToolHandler handler, const std::string& args) {
    return call(handler, with_keypair(nlohmann::json::parse(args)));
  }

  // Counts over the whole log since the node's last reset, not just the latest call.
  size_t simulations() {
    size_t n = 0;
    for (const auto& tx : transactions()) n += tx.kind == "simulate";
    return n;
  }
  std::vector<LoggedInstruction> landed() {
    // Also cumulative: instructions of earlier sends stay at the front, so a second send in the
    // same test appends to them.
    return vmr::testing::landed_instructions(node_.log(), false);
  }

  // A dry run simulates and lands nothing; the same call without it lands: its
  // instructions.
  std::vector<LoggedInstruction> dry_run_then_send(ToolHandler handler, const std::string& args) {
    // The arguments are parsed afresh for the dry run, so the added flag does not reach the later
    // send. That call leaves dry_run out, which also shows that sending is the default.
    auto with_dry_run = nlohmann::json::parse(args);
    with_dry_run["dry_run"] = true;
    const std::string simulated = call(handler, with_keypair(with_dry_run));
    EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED\nCompute Units: ")) << simulated;
    // Exactly one simulation can only hold on a fresh log. A second use of this helper in one test
    // without a reset in between would count two and fail here.
    EXPECT_EQ(simulations(), 1u);
    // Has to come before the real send, since afterwards the log could no longer show that the dry
    // run landed nothing.
    EXPECT_TRUE(landed().empty());
    const std::string sent = call_text(handler, args);
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
    EXPECT_TRUE(sent.ends_with("?cluster=custom")) << sent;
    EXPECT_TRUE(all_signatures_verified());
    return landed();
  }

  // The single protocol instruction a tool landed.
  LoggedInstruction sends_one(ToolHandler handler, const std::string& args) {
    auto ixs = dry_run_then_send(handler, args);
    // The function returns a value, and the ASSERT macros work only in functions returning void.
    // The count is therefore an EXPECT, and the empty case is left by hand before front() is
    // called.
    EXPECT_EQ(ixs.size(), 1u);
    if (ixs.empty()) return {};
    // The program is checked here once, so callers compare only accounts and data.
    EXPECT_EQ(ixs.front().program, b58(program()));
    return ixs.front();
  }

  std::vector<LoggedAccount> global_user_system() const {
    // The same three accounts as in the builder tests, but with keys in base58, because the node's
    // log holds them as text.
    return {{b58(global()), "w"}, {b58(user_.pubkey), "sw"}, {b58(kSystemProgramId), "-"}};
  }

  static constexpr std::string_view kGlobalSeed = "global_vpool";
  // Differs from the slot indexes the tests pass. A handler that derived an address from the slot
  // number, 1, instead of the pool id, 7, would end up at another address and fail.
  static constexpr uint32_t kPoolId = 7;
  const Pubkey real_mint = fixture_key(0xC1);
};

TEST_F(VpoolTxToolsTest, SlotInfoNeedsTheSlotsFirst440Bytes) {
  RpcClient client{node_.url()};
  const Pubkey global = vmr::testing::fixture_key(0x61);
  // Nothing has been preloaded at this key yet, so the read finds no account. This has to run
  // before the first preload.
  EXPECT_EQ(fetch_vpool_slot_info(client, global, 0).error(), Error::GlobalMissing);

  // 504 bytes are the 64-byte header plus the 440 bytes the decoder reads, far less than a full
  // slot of 10240. It is the smallest account from which slot 0 can be read.
  vmr::testing::AccountBuilder b(504);
  // Offsets are written as 64 plus the place within slot 0: status at 0, pool id at 4 and real
  // mint at 312.
  b.magic("GPVOOLS!").u8(64 + 0, 2).u32(64 + 4, 77).key(64 + 312, vmr::testing::fixture_key(9));
  // Byte 396 lies near the end of the 440 decoded bytes, at 460 in the account, so reading it back
  // shows that the late fields are decoded too.
  b.u8(64 + 396, 5);
  preload(global, program(), b.bytes());
  auto slot = fetch_vpool_slot_info(client, global, 0);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->status, 2);
  EXPECT_EQ(slot->pool_id, 77u);
  EXPECT_EQ(slot->real_mint, vmr::testing::fixture_key(9));
  EXPECT_EQ(slot->byte_396, 5);
  // Slot 1 would start at 64 + 10240 = 10304, well past the 504 bytes.
  EXPECT_EQ(fetch_vpool_slot_info(client, global, 1).error(), Error::SlotOutOfRange);
  // The highest index gives an offset of 43,980,465,100,864, which does not fit in 32 bits. It
  // must still end as an out-of-range slot and not as a read.
  EXPECT_EQ(fetch_vpool_slot_info(client, global, UINT32_MAX).error(), Error::SlotOutOfRange);

  // One byte less than the 504 needed, which fixes the limit exactly: 504 is read, 503 is refused.
  preload(global, program(), std::vector<uint8_t>(503, 0));
  EXPECT_EQ(fetch_vpool_slot_info(client, global, 0).error(), Error::SlotOutOfRange);
}

TEST_F(VpoolTxToolsTest, InitGlobalSendsTheGlobalAddressesBump) {
  const auto ix = sends_one(tool_init_vpool_global, "{}");
  const std::string seed(kGlobalSeed);
  const PdaSeed seeds[] = {PdaSeed::text(seed)};
  // The same derivation yields address and bump. The address is checked through the account list,
  // the bump as the single byte after the 8-byte tag.
  const uint8_t bump = find_program_address(seeds, program())->bump;
  EXPECT_EQ(ix.accounts, global_user_system());
  EXPECT_EQ(ix.data, "626f6c6774696e69" + vmr::testing::le_hex(bump, 1) + "00184d0400000000");
}

TEST_F(VpoolTxToolsTest, CreateSendsItsOwnLayout) {
  // A URI of 300 bytes travels as its first 128.
  const std::string uri(300, 'u');
  // A URI that is too long is accepted and cut, whereas a name over 32 or a symbol over 8
  // characters is refused. The arguments name the supply first, but the data carries base price,
  // slope, supply.
  const auto ix = sends_one(tool_create_vpool, R"({"name":"Moon Token","symbol":"MOON",)"
                                               R"("total_supply":1000000,"base_price":2000,)"
                                               R"("slope":30,"uri":")" +
                                                   uri + R"("})");
  EXPECT_EQ(ix.accounts, global_user_system());
  std::string uri_hex;
  // 0x75 is the letter u, once for each of the 128 bytes that are kept.
  for (int i = 0; i < 128; ++i) uri_hex += "75";
  // Two hex digits stand for one byte: "Moon Token" takes 20 digits and 44 zeros to fill 32 bytes,
  // "MOON" takes 8 and 8 zeros to fill 8.
  EXPECT_EQ(ix.data, "6574616572637076" + std::string("4d6f6f6e20546f6b656e") +
                         std::string(44, '0') + "4d4f4f4e" + std::string(8, '0') + uri_hex +
                         vmr::testing::le_hex(2000) + vmr::testing::le_hex(30) +
                         vmr::testing::le_hex(1'000'000));

  // Without a URI its 128 bytes are zero.
  node_.reset();
  // The reset gives sends_one the fresh log it needs, and the user, who pays for the transaction,
  // is then funded again with 10 SOL.
  node_.admin("airdrop", R"({"address":")" + b58(user_.pubkey) + R"(","lamports":10000000000})");
  const auto bare = sends_one(tool_create_vpool, R"({"name":"A","symbol":"B","total_supply":1,)"
                                                 R"("base_price":1,"slope":1})");
  // The URI starts at byte 48, so at hex digit 96, and its 128 bytes are 256 digits. The field
  // keeps its place when unused, which is why the size below is still 200 bytes, or 400 digits.
  EXPECT_EQ(bare.data.substr(96, 256), std::string(256, '0'));
  EXPECT_EQ(bare.data.size(), 400u);
}

TEST_F(VpoolTxToolsTest, CreateRefusals) {
  const std::string numbers = R"("total_supply":1,"base_price":1,"slope":1)";
  struct Case {
    std::string args;
    std::string reply;
  };
  // A number given as text counts as missing, while 0 and -1 are read as integers and refused as
  // not positive. The name is tried at 33 characters and the symbol at 9, one past their limits.
  const std::vector<Case> cases = {
      {R"({"symbol":"S",)" + numbers + "}", "Missing required parameter: name"},
      {R"({"name":"N",)" + numbers + "}", "Missing required parameter: symbol"},
      {R"({"name":"N","symbol":"S","base_price":1,"slope":1})",
       "Missing required parameter: total_supply"},
      {R"({"name":"N","symbol":"S","total_supply":"1","base_price":1,"slope":1})",
       "Missing required parameter: total_supply"},
      {R"({"name":"N","symbol":"S","total_supply":1,"slope":1})",
       "Missing required parameter: base_price"},
      {R"({"name":"N","symbol":"S","total_supply":1,"base_price":1})",
       "Missing required parameter: slope"},
      {R"({"name":")" + std::string(33, 'n') + R"(","symbol":"S",)" + numbers + "}",
       "name must be 1-32 characters."},
      {R"({"name":"","symbol":"S",)" + numbers + "}", "name must be 1-32 characters."},
      {R"({"name":"N","symbol":"",)" + numbers + "}", "symbol must be 1-8 characters."},
      {R"({"name":"N","symbol":"NINEBYTES",)" + numbers + "}", "symbol must be 1-8 characters."},
      {R"({"name":"N","symbol":"S","total_supply":0,"base_price":1,"slope":1})",
       "total_supply must be positive."},
      {R"({"name":"N","symbol":"S","total_supply":1,"base_price":-1,"slope":1})",
       "base_price must be positive."},
      {R"({"name":"N","symbol":"S","total_supply":1,"base_price":1,"slope":0})",
       "slope must be positive."},
      // The lengths and figures are checked before the key pair is loaded.
      {R"({"name":"","symbol":"S","keypair":"/nonexistent/id.json",)" + numbers + "}",
       "name must be 1-32 characters."},
      {R"({"name":"N","symbol":"S","keypair":"/nonexistent/id.json",)" + numbers + "}",
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {R"({"name":"N","symbol":"S","dry_run":"yes",)" + numbers + "}",
       format_not_boolean("dry_run")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = nlohmann::json::parse(c.args);
    // Only filled in when the case has no key pair, so that the cases with an unreadable path keep
    // it.
    if (!args.contains("keypair")) args["keypair"] = user_.path;
    EXPECT_EQ(call(tool_create_vpool, args), c.reply);
  }
  // Simulations are logged as transactions too, so an empty log shows that none of the refusals
  // got as far as either a dry run or a send.
  EXPECT_TRUE(transactions().empty());
}

TEST_F(VpoolTxToolsTest, BuyAndSellSendTheShortTradeForm) {
  const auto buy = sends_one(tool_buy_vpool_tokens, R"({"slot":3,"sol_amount":100000000})");
  EXPECT_EQ(buy.accounts, global_user_system());
  // 20 bytes: the tag, the slot as u32 and the lamports as u64. Nothing follows the amount, so the
  // trade carries no limit on the price it accepts.
  EXPECT_EQ(buy.data,
            "0000007975627076" + vmr::testing::le_hex(3, 4) + vmr::testing::le_hex(100'000'000));

  node_.reset();
  node_.admin("airdrop", R"({"address":")" + b58(user_.pubkey) + R"(","lamports":10000000000})");
  // 4294967295 is the highest slot the tools take; the refusal test below shows 4294967296 turned
  // away.
  const auto sell = sends_one(tool_sell_vpool_tokens, R"({"slot":4294967295,"token_amount":5})");
  EXPECT_EQ(sell.accounts, global_user_system());
  EXPECT_EQ(sell.data, "00006c6c65737076ffffffff" + vmr::testing::le_hex(5));
}

TEST_F(VpoolTxToolsTest, BuyAndSellRefusals) {
  struct Case {
    std::string args;
    std::string buy;
    std::string sell;
  };
  const std::string bad_keypair = R"("keypair":"/nonexistent/id.json")";
  // The same arguments go to both tools. Most cases carry both amounts, and each tool reads its
  // own and ignores the other, so one row covers the two replies.
  const std::vector<Case> cases = {
      {R"({"sol_amount":1,"token_amount":1})", "Missing required parameter: slot",
       "Missing required parameter: slot"},
      // A slot given as text is no integer for these tools.
      {R"({"slot":"3","sol_amount":1,"token_amount":1})", "Missing required parameter: slot",
       "Missing required parameter: slot"},
      {R"({"slot":0})", "Missing required parameter: sol_amount",
       "Missing required parameter: token_amount"},
      {R"({"slot":0,"sol_amount":"5","token_amount":"5"})",
       "Missing required parameter: sol_amount", "Missing required parameter: token_amount"},
      // The slot's range is checked before the key pair is loaded ...
      {R"({"slot":4294967296,"sol_amount":0,"token_amount":0,)" + bad_keypair + "}",
       "slot must be a non-negative 32-bit integer.",
       "slot must be a non-negative 32-bit integer."},
      {R"({"slot":-1,"sol_amount":1,"token_amount":1,)" + bad_keypair + "}",
       "slot must be a non-negative 32-bit integer.",
       "slot must be a non-negative 32-bit integer."},
      // ... and the amount after it.
      {R"({"slot":0,"sol_amount":0,"token_amount":0,)" + bad_keypair + "}",
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR.",
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {R"({"slot":0,"sol_amount":0,"token_amount":0})", "sol_amount must be positive.",
       "token_amount must be positive."},
      {R"({"slot":0,"sol_amount":-7,"token_amount":-7})", "sol_amount must be positive.",
       "token_amount must be positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = nlohmann::json::parse(c.args);
    if (!args.contains("keypair")) args["keypair"] = user_.path;
    EXPECT_EQ(call(tool_buy_vpool_tokens, args), c.buy);
    EXPECT_EQ(call(tool_sell_vpool_tokens, args), c.sell);
  }
  EXPECT_TRUE(transactions().empty());
}

TEST_F(VpoolTxToolsTest, GraduateAnActiveSlotWithItsMintsBump) {
  // Status 1 is the active state that graduating requires. The pool is put in slot 1, the helper's
  // default.
  preload_slot(1);
  const auto ix = sends_one(tool_graduate_vpool, R"({"slot":1})");
  const std::string seed = "vpmint";
  const auto id = le32(kPoolId);
  // The mint's address comes from the pool id stored in the slot, so the tool has to read the
  // global account before it can build the instruction.
  const PdaSeed seeds[] = {PdaSeed::text(seed), PdaSeed::bytes(id)};
  const auto mint = find_program_address(seeds, program());
  ASSERT_TRUE(mint.has_value());
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(global()), "w"},
                                                     {b58(user_.pubkey), "sw"},
                                                     {b58(mint->address), "w"},
                                                     {b58(mint->address), "w"},
                                                     {b58(kTokenProgramId), "-"},
                                                     {b58(kSystemProgramId), "-"}}));
  // The data names the slot, 1, and not the pool id, 7; the pool id shows only in the mint's
  // address and bump.
  EXPECT_EQ(ix.data,
            "0000646172677076" + vmr::testing::le_hex(1, 4) + vmr::testing::le_hex(mint->bump, 1));
}

TEST_F(VpoolTxToolsTest, GraduateAndClaimReadTheSlotFirst) {
  // One reply for every way the read can fail: no account, data that ends too early, or an error
  // from the node.
  const std::string unreadable = "Could not read that slot from the launchpad global account.";
  struct Case {
    ToolHandler handler;
    std::string args;
    std::string reply;
  };
  // No global account yet.
  for (const Case& c : {Case{tool_graduate_vpool, R"({"slot":0})", unreadable},
                        Case{tool_claim_vpool_vested, R"({"slot":0})", unreadable}}) {
    EXPECT_EQ(call_text(c.handler, c.args), c.reply);
  }
  // Status 2 is graduated, so slot 1 is now refused for graduating, while slot 0 with its default
  // fields is refused for claiming.
  preload_slot(2);
  const std::vector<Case> cases = {
      {tool_graduate_vpool, R"({"slot":1})",
       "Slot is not ACTIVE: only an active pool can graduate."},
      // Two slots of data: slot 2 lies beyond it, whatever the header says.
      {tool_graduate_vpool, R"({"slot":2})", unreadable},
      {tool_claim_vpool_vested, R"({"slot":2})", unreadable},
      {tool_claim_vpool_vested, R"({"slot":0})",
       "Slot is not GRADUATED: there is nothing to claim yet."},
      {tool_graduate_vpool, "{}", "Missing required parameter: slot"},
      {tool_claim_vpool_vested, R"({"slot":4294967296})",
       "slot must be a non-negative 32-bit integer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call_text(c.handler, c.args), c.reply);
  }
  // Slot 1 got the "not ACTIVE" reply above; with the account request failing, the same call must
  // report the unreadable slot instead.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call_text(tool_graduate_vpool, R"({"slot":1})"), unreadable);
  EXPECT_TRUE(transactions().empty());
}

TEST_F(VpoolTxToolsTest, ClaimVestedCreatesTheTokenAccountWhenItIsMissing) {
  preload_slot(2);
  // The mint has to exist with the token program as owner, because the claim first creates the
  // user's token account for it.
  preload(real_mint, kTokenProgramId, vmr::testing::spl_mint_account(6).bytes());
  const Pubkey user_token = *derive_ata(user_.pubkey, real_mint, kTokenProgramId);
  const auto id = le32(kPoolId);
  const std::string seed = "vpclaim";
  // The user's key is part of the seeds, so each holder has a separate claim address within a
  // pool.
  const PdaSeed seeds[] = {PdaSeed::text(seed), PdaSeed::bytes(id), PdaSeed::key(user_.pubkey)};
  const Pubkey claim = find_program_address(seeds, program())->address;
  // Only program, accounts and data of this value are compared below; its last member is not.
  const LoggedInstruction expected_claim{b58(program()),
                                         {{b58(global()), "w"},
                                          {b58(claim), "w"},
                                          {b58(real_mint), "w"},
                                          {b58(user_token), "w"},
                                          {b58(user_.pubkey), "sw"},
                                          {b58(real_mint), "w"},
                                          {b58(kTokenProgramId), "-"},
                                          {b58(kSystemProgramId), "-"}},
                                         "006d69616c637076" + vmr::testing::le_hex(1, 4),
                                         true};

  // The dry run simulates both instructions; the send lands both, and the
  // account then exists.
  const auto ixs = dry_run_then_send(tool_claim_vpool_vested, R"({"slot":1})");
  // Creation must come first, since the claim names the new token account as writable. The ASSERT
  // guards the two indexed reads that follow.
  ASSERT_EQ(ixs.size(), 2u);
  EXPECT_EQ(ixs[0].program, b58(kAssociatedTokenProgramId));
  // In the associated token program, 01 is the create that also succeeds when the account already
  // exists, so an account made between the check and the send does not fail the claim.
  EXPECT_EQ(ixs[0].data, "01");
  // In that program's create instruction the second account is the token account being made.
  EXPECT_EQ(ixs[0].accounts.at(1).pubkey, b58(user_token));
  EXPECT_EQ(ixs[1].program, expected_claim.program);
  EXPECT_EQ(ixs[1].accounts, expected_claim.accounts);
  EXPECT_EQ(ixs[1].data, expected_claim.data);
  const auto log = transactions();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().kind, "simulate");
  // The dry run must hold the creation too; a claim simulated alone would be missing its token
  // account.
  EXPECT_EQ(log.front().instructions.size(), 2u);

  // Once the account exists, the claim goes alone.
  EXPECT_TRUE(call_text(tool_claim_vpool_vested, R"({"slot":1})")
                  .starts_with("Transaction CONFIRMED\n\nSignature: "));
  const auto after = landed();
  // The log still holds the first send's two instructions, so a claim sent alone makes three, and
  // index 2 is the new one.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2].accounts, expected_claim.accounts);
}

TEST_F(VpoolTxToolsTest, SlotToolsNameTheGlobalAccountAndTheUser) {
  struct Case {
    ToolHandler handler;
    std::string tag_hex;
  };
  // The three tools differ on the wire only in their tag, so one body checks them all.
  for (const Case& c : {Case{tool_claim_vpool_creator, "7472636d69616c63"},
                        Case{tool_flush_vpool, "006873756c667076"},
                        Case{tool_vpool_farm_commit, "000074636d667076"}}) {
    SCOPED_TRACE(c.tag_hex);
    // Needed at the start of each pass, because sends_one counts simulations and landed
    // instructions over the whole log.
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(user_.pubkey) + R"(","lamports":10000000000})");
    const auto ix = sends_one(c.handler, R"({"slot":12})");
    EXPECT_EQ(ix.accounts, global_user_system());
    EXPECT_EQ(ix.data, c.tag_hex + vmr::testing::le_hex(12, 4));

    EXPECT_EQ(call_text(c.handler, "{}"), "Missing required parameter: slot");
    EXPECT_EQ(call_text(c.handler, R"({"slot":-2})"),
              "slot must be a non-negative 32-bit integer.");
    EXPECT_EQ(call(c.handler, nlohmann::json::parse(R"({"slot":1,"keypair":"/nonexistent"})")),
              "Failed to load keypair. Provide 'keypair' path or set "
              "VELMOR_KEYPAIR.");
  }
}

TEST_F(VpoolTxToolsTest, InitFarmingPassesTheGivenFarmingState) {
  // No account is preloaded at this key, so the tool sends without having found one there.
  const Pubkey state = fixture_key(0xD1);
  const auto ix =
      sends_one(tool_init_vpool_farming, R"({"slot":2,"farming_state":")" + b58(state) + R"("})");
  // The farming state stands between the global account and the user, and it is writable but does
  // not sign.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(global()), "w"},
                                                     {b58(state), "w"},
                                                     {b58(user_.pubkey), "sw"},
                                                     {b58(kSystemProgramId), "-"}}));
  EXPECT_EQ(ix.data, "000074696e667076" + vmr::testing::le_hex(2, 4));
}

TEST_F(VpoolTxToolsTest, DelegateHandsTheCreatorRoleToTheNewAuthority) {
  const Pubkey next = fixture_key(0xD2);
  const auto ix = sends_one(tool_delegate_vpool_creator,
                            R"({"slot":6,"new_authority":")" + b58(next) + R"("})");
  // The new authority travels as an account, not in the data, and is neither writable nor a
  // signer, so handing over the role does not need its signature. This list has no System program.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{
                             {b58(global()), "w"}, {b58(user_.pubkey), "sw"}, {b58(next), "-"}}));
  EXPECT_EQ(ix.data, "7467656c65647076" + vmr::testing::le_hex(6, 4));
}

TEST_F(VpoolTxToolsTest, KeyArgumentRefusals) {
  struct Case {
    ToolHandler handler;
    std::string args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {tool_init_vpool_farming, R"({"farming_state":"x"})", "Missing required parameter: slot"},
      {tool_init_vpool_farming, R"({"slot":1})",
       "Missing required parameter: farming_state (pubkey of pre-created "
       "account)"},
      {tool_init_vpool_farming, R"({"slot":1,"farming_state":5})",
       "Missing required parameter: farming_state (pubkey of pre-created "
       "account)"},
      // The key is parsed after the slot's range and the key pair.
      {tool_init_vpool_farming, R"({"slot":-1,"farming_state":"0OIl"})",
       "slot must be a non-negative 32-bit integer."},
      {tool_init_vpool_farming, R"({"slot":1,"farming_state":"0OIl"})",
       "Invalid farming_state pubkey."},
      {tool_delegate_vpool_creator, R"({"slot":1})",
       "Missing required parameter: new_authority (pubkey)"},
      {tool_delegate_vpool_creator, R"({"slot":1,"new_authority":"abc"})",
       "Invalid new_authority pubkey."},
      {tool_delegate_vpool_creator, R"({"slot":1,"new_authority":"abc","dry_run":1})",
       format_not_boolean("dry_run")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call_text(c.handler, c.args), c.reply);
  }
  EXPECT_TRUE(transactions().empty());
}

}  // namespace
}  // namespace vmr::mcp
