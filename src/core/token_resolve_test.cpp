// Token arguments against the local node: what the table answers alone, what a fetched account
// makes of an unknown mint, and which accounts are refused.
#include "core/token_resolve.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"

namespace vmr {
namespace {

using testing::fixture_key;
using testing::spl_mint_account;
using testing::spl_token_account;

const std::string kRefusal = " — refusing rather than guessing\n";

// Runs each test against one shared local node and collects standard error in `err_`, so a test
// can check the result, the requests sent and the exact message together.
class TokenResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node outlives a single test, so the tests that expect 0 requests depend on this reset.
    node_.reset();
    client_.url = node_.url();
    client_.seams.sleeper = [](uint64_t) {};  // retries wait no real time
    set_stderr_capture(&err_);
  }
  // `err_` is destroyed with the fixture, so the capture must let go of its address first.
  void TearDown() override { set_stderr_capture(nullptr); }
  // Gives the node an account to serve. The doubled braces are fmt's escape for literal ones, and
  // the data travels as base64.
  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts",
                fmt::format(R"([{{"address":"{}","owner":"{}","lamports":{},)"
                            R"("data":"{}","executable":false}}])",
                            to_base58(address), to_base58(owner), 1'461'600, base64_encode(data)));
  }
  size_t requests_seen() { return node_.requests().size(); }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
  std::string err_;
};

TEST_F(TokenResolveTest, TableAnswersWithoutAnyRpcCall) {
  struct Case {
    std::string_view arg;
    std::string_view symbol;
    std::string_view mint;
    uint8_t decimals;
  };
  // WBTC and wBTC differ in the case of one letter yet have different mints and decimals (8 and
  // 6), so symbols must be matched with their case. The last row looks up a known mint by its
  // address and still gets its symbol.
  const Case cases[] = {
      {"USDC", "USDC", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", 6},
      {"WBTC", "WBTC", "3NZ9JMVBmGAqocybic2c7LQCJScmgsAZ6vQqTDzcqmJh", 8},
      {"wBTC", "wBTC", "9n4nbM75f5Ui33ZbPYXn59EwSgE8CGsHtAeTH5YFeJ9E", 6},
      {"HYPE", "HYPE", "98sMhvDwXj1RQi5c5Mndm3vPe9cBqPrbLaufMXFNMh5g", 9},
      {"So11111111111111111111111111111111111111112", "SOL",
       "So11111111111111111111111111111111111111112", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = resolve_token_arg(client_, c.arg);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->symbol, c.symbol);
    EXPECT_EQ(r->mint, *pubkey_from_base58(c.mint));
    EXPECT_EQ(r->decimals, c.decimals);
  }
  EXPECT_EQ(requests_seen(), 0u);
  EXPECT_EQ(err_, "");
}

TEST_F(TokenResolveTest, TextThatIsNoKeyIsRefusedSilently) {
  // "usdc" and "hype" miss the table by case alone and are too short for a 32-byte key; "0OIl"
  // consists of the four look-alike characters that base58 leaves out.
  for (std::string_view arg : {"usdc", "", "0OIl", "hype"}) {
    SCOPED_TRACE(arg);
    auto r = resolve_token_arg(client_, arg);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::InvalidToken);
  }
  EXPECT_EQ(requests_seen(), 0u);
  EXPECT_EQ(err_, "");
}

TEST_F(TokenResolveTest, UnknownMintsAreReadOverRpc) {
  struct Case {
    const char* name;
    Pubkey owner;
    std::vector<uint8_t> data;
    uint8_t decimals;
  };
  // Token-2022 stores the account type at byte 165, ahead of any extensions: 1 marks a mint. The
  // longer account must therefore still give the decimals of its base mint, 12.
  const std::vector<Case> cases = {
      {"SPL Token mint", kTokenProgramId, spl_mint_account(7).bytes(), 7},
      {"Token-2022 mint", kToken2022ProgramId, spl_mint_account(0).bytes(), 0},
      {"Token-2022 mint with extensions", kToken2022ProgramId,
       spl_mint_account(12).resize(234).u8(165, 1).bytes(), 12},
  };
  uint8_t tag = 0xA0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new key for each row (0xA1, 0xA2, 0xA3) keeps an account loaded for an earlier row from
    // answering.
    const Pubkey mint = fixture_key(++tag);
    preload(mint, c.owner, c.data);
    auto r = resolve_token_arg(client_, to_base58(mint));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->symbol, "???");
    EXPECT_EQ(r->mint, mint);
    EXPECT_EQ(r->decimals, c.decimals);
    auto log = *json_parse(node_.log());
    // The request is compared as text, so the order of its JSON keys and the "confirmed"
    // commitment are fixed here too.
    EXPECT_EQ(log["requests"].back().get<std::string>(),
              fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"getAccountInfo","params":["{}",)"
                          R"({{"encoding":"base64","commitment":"confirmed"}}]}})",
                          to_base58(mint)));
  }
  EXPECT_EQ(err_, "");
}

// Every account that is not a readable mint: the refusal, never decimals read from byte 44.
TEST_F(TokenResolveTest, AnythingButAMintIsRefused) {
  struct Case {
    const char* name;
    Pubkey owner;
    std::vector<uint8_t> data;  // empty with `absent`
    bool absent = false;
  };
  // Each row fails for its own reason. In a token account byte 44 lies inside the owner's key
  // (bytes 32 to 63), so it would pass for decimals; type 2 at byte 165 marks a Token-2022 token
  // account; the system account has the right bytes under the wrong owner program.
  const std::vector<Case> cases = {
      {"SPL token account", kTokenProgramId,
       spl_token_account(fixture_key(2), fixture_key(1), 5).bytes()},
      {"Token-2022 token account", kToken2022ProgramId,
       spl_mint_account(6).resize(170).u8(165, 2).bytes()},
      {"system account with mint-shaped bytes", kSystemProgramId, spl_mint_account(6).bytes()},
      {"uninitialised mint", kTokenProgramId, spl_mint_account(6, false).bytes()},
      {"absent account", {}, {}, true},
  };
  uint8_t tag = 0xB0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message is compared whole, so the text of the previous row must not remain.
    err_.clear();
    const Pubkey address = fixture_key(++tag);
    if (!c.absent) preload(address, c.owner, c.data);
    const std::string arg = to_base58(address);
    auto r = resolve_token_arg(client_, arg);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::InvalidToken);
    EXPECT_EQ(err_, "Error: cannot read decimals for mint " + arg + kRefusal);
  }
}

TEST_F(TokenResolveTest, FailedReadIsRefusedNotPassedOn) {
  const Pubkey mint = fixture_key(0xC1);
  // The account is a valid mint, so the refusal below can come from the injected fault alone.
  preload(mint, kTokenProgramId, spl_mint_account(6).bytes());
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  const std::string arg = to_base58(mint);
  auto r = resolve_token_arg(client_, arg);
  ASSERT_FALSE(r.has_value());
  // The node did answer, though with an RPC error, so this counts as an unreadable token and not
  // as a network failure.
  EXPECT_EQ(r.error(), Error::InvalidToken);
  EXPECT_EQ(err_, "Error: cannot read decimals for mint " + arg + kRefusal);

  // An unreachable node is refused the same way but stays a network failure (exit status 2).
  RpcClient unreachable = client_;
  // Relies on nothing listening on port 1 of this machine. The copied client keeps the sleeper
  // that does not wait, so retries cost no time here either.
  unreachable.url = "http://127.0.0.1:1";
  err_.clear();
  r = resolve_token_arg(unreachable, arg);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::CurlFailed);
  // The node that did not answer is named first, with curl's reason.
  EXPECT_TRUE(err_.starts_with("Error: no answer from the RPC node at http://127.0.0.1:1 (curl: "))
      << err_;
  // Only the two ends of the text are compared, because curl's own reason stands between them.
  EXPECT_TRUE(err_.ends_with("the network connection.\nError: cannot read decimals for mint " +
                             arg + kRefusal))
      << err_;
}

}  // namespace
}  // namespace vmr
