// The order-book tools against the local node: the report of a book, every refusal as its reply
// text, and each transaction tool's dry run and recorded send.
#include "mcp/tools_orderbook.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/orderbook_fixture.hpp"
#include "core/crypto.hpp"
#include "core/rpc_reads.hpp"
#include "core/seams.hpp"
#include "support/scoped_env.hpp"

namespace vmr::testing {

namespace {

using mcp::McpEndpoint;
using mcp::McpToolOutput;

// Midnight UTC on 1 January 2100 in Unix seconds: an expiry that is set, unlike 0, yet still ahead
// of the clock, so the order that carries it must be reported as live.
constexpr int64_t kYear2100 = 4'102'444'800;

// Adds to the shared order-book fixture what a tool call needs: an endpoint on the local node, a
// way to run a handler on JSON text, and random-source hooks that a test may replace. The tests
// compare whole reply texts, or their fixed beginnings and ends, and then look at what reached the
// node.
class OrderbookToolsTest : public OrderbookFixture {
 protected:
  // Built afresh for each call, so a change a test makes to `seams_` between two calls is seen by
  // the next one.
  McpEndpoint endpoint() const {
    McpEndpoint out{"localhost", node_.url(), default_program_id()};
    out.seams = seams_;
    return out;
  }

  // Refusals come back as ordinary text, so the has_value() check holds for them as well as for
  // successes. Should a tool return an error instead, the expectation fails and the empty text
  // makes the caller's comparison fail without reading a missing value.
  std::string call(McpToolOutput (*tool)(const McpEndpoint&, const Json*), std::string json) {
    Json args = Json::parse(json);
    McpToolOutput out = tool(endpoint(), &args);
    EXPECT_TRUE(out.has_value());
    return out.value_or("").text;
  }
  // `json` with the signer's keypair file added.
  std::string signed_args(std::string json) const {
    // The last character must be the closing brace, because it is cut off blindly and put back
    // after the new member. `{"pool":"X"}` becomes `{"pool":"X","keypair":"..."}`, while `{}`
    // shrinks to a single character and so gets no comma.
    json.pop_back();
    if (json.size() > 1) json += ",";
    return json + R"("keypair":")" + keypair_path + R"("})";
  }

  Seams seams_;  // the tools' random source: the system's unless a test set one
};

TEST_F(OrderbookToolsTest, GetOrderbookReportsLiveOrders) {
  // Each row gives owner, price, amount, expiry, side (0 buy, 1 sell) and the active byte. The
  // expired bid at 1,050,000 and the inactive ask at 900,000 would both beat the live prices, so
  // counting either by mistake changes the best prices and the spread of 1,100,000 - 1,000,000 =
  // 100,000. The active byte 2 in the second row shows that a live order need not hold exactly 1.
  preload_book(book, 4,
               {{fixture_key(8), 1'000'000, 500, 0, 0, 1},
                {fixture_key(9), 1'100'000, 700, kYear2100, 1, 2},
                {fixture_key(8), 1'050'000, 9, 1, 0, 1},  // expired
                {fixture_key(9), 900'000, 3, 0, 1, 0}});  // inactive
  EXPECT_EQ(call(mcp::tool_get_orderbook, R"({"address":")" + b58(book) + R"("})"),
            "Orderbook: " + b58(book) + "\n\nPool: " + b58(pool) +
                "\nAuthority: " + b58(fixture_key(2)) +
                "\nTotal Orders: 4\nActive Orders: 2\n"
                "Best Bid: 1000000 (scaled 1e6)\nBest Ask: 1100000 (scaled 1e6)\nSpread: 100000\n"
                "\nActive Orders:\n"
                "  [0] BUY | Price: 1000000 | Amount: 500 | Expiry: 0\n       Owner: " +
                b58(fixture_key(8)) +
                "\n  [1] SELL | Price: 1100000 | Amount: 700 | Expiry: 4102444800\n       Owner: " +
                b58(fixture_key(9)) + "\n");
}

TEST_F(OrderbookToolsTest, GetOrderbookCrossedAndEmptyBooks) {
  // The bid is 100,000 above the ask. The report has to show a spread of 0 here, neither a
  // negative number nor an unsigned value that wrapped round.
  preload_book(book, 2,
               {{fixture_key(8), 1'100'000, 1, 0, 0, 1}, {fixture_key(9), 1'000'000, 1, 0, 1, 1}});
  const std::string crossed =
      call(mcp::tool_get_orderbook, R"({"address":")" + b58(book) + R"("})");
  EXPECT_NE(
      crossed.find("Best Bid: 1100000 (scaled 1e6)\nBest Ask: 1000000 (scaled 1e6)\nSpread: 0\n"),
      std::string::npos)
      << crossed;
  // The count byte is shown raw; slots past it are not looked at.
  preload_book(book, 0, {{fixture_key(8), 5, 5, 0, 0, 1}});
  const std::string empty = call(mcp::tool_get_orderbook, R"({"address":")" + b58(book) + R"("})");
  // With no bid and no ask there is no spread line at all: the order list follows "Best Ask: none"
  // directly.
  EXPECT_TRUE(
      empty.ends_with("\nTotal Orders: 0\nActive Orders: 0\nBest Bid: none\nBest Ask: "
                      "none\n\nActive Orders:\n  (no active orders)\n"))
      << empty;
}

TEST_F(OrderbookToolsTest, GetOrderbookRefusals) {
  const Pubkey small = fixture_key(0xB1), no_magic = fixture_key(0xB2), foreign = fixture_key(0xB3);
  // 79 zero bytes must be refused for their size, whereas the 4,736 zero bytes of the next
  // account, the full size of a book, pass that check and fail on the discriminator.
  preload(small, default_program_id(), std::vector<uint8_t>(79, 0));
  preload(no_magic, default_program_id(), std::vector<uint8_t>(4736, 0));
  // The bytes are those of a proper one-order book, so only the owning program can be the reason
  // for refusing this account.
  preload(foreign, kSystemProgramId, orderbook_account(1, {{}}).bytes());
  struct Case {
    std::string args;
    std::string reply;
  };
  // A parameter of the wrong JSON type, such as the number 5 for an address, gets the same reply
  // as one that is absent.
  const std::vector<Case> cases = {
      {"{}", "Missing required parameter: address"},
      {R"({"address":5})", "Missing required parameter: address"},
      {R"({"address":"not-base58!"})", "Invalid orderbook address."},
      {R"({"address":")" + b58(fixture_key(0xB9)) + R"("})",
       "Orderbook not found: " + b58(fixture_key(0xB9))},
      {R"({"address":")" + b58(small) + R"("})", "Account data too small for an orderbook."},
      {R"({"address":")" + b58(no_magic) + R"("})",
       "Failed to parse orderbook data (invalid discriminator?)."},
      {R"({"address":")" + b58(foreign) + R"("})", "Account " + b58(foreign) +
                                                       " is not owned by the program " +
                                                       b58(default_program_id()) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(mcp::tool_get_orderbook, c.args), c.reply);
  }
  // A read that fails must not be reported as "Orderbook not found", which is the reply for an
  // account the node says does not exist. The high count keeps the fault in place even if the read
  // is tried more than once.
  node_.admin("faults", R"({"method":"getAccountInfo","count":100,"status":503,"body":"down"})");
  EXPECT_EQ(call(mcp::tool_get_orderbook, R"({"address":")" + b58(book) + R"("})"),
            "Failed to fetch orderbook data from RPC.");
}

TEST_F(OrderbookToolsTest, InitOrderbookCreatesAndInitialisesTheBook) {
  // The new book's key comes from the seeded source.
  std::array<uint8_t, 32> seed{};
  seed.fill(0x77);
  // Derived from the same 32 bytes the random source will hand out, which lets the test know the
  // book's address before the tool has made it.
  const Pubkey fresh = keypair_from_seed(seed)->public_key;
  seams_.random = [&](std::span<uint8_t> out) { std::ranges::copy(seed, out.begin()); };
  const std::string args = signed_args(R"({"pool":")" + b58(pool) + R"("})");

  // The dry run draws the same seed and therefore the same book address as the real send below. It
  // must leave nothing on the node, or the send would try to create an account that is already
  // there.
  const std::string simulated = call(
      mcp::tool_init_orderbook, signed_args(R"({"pool":")" + b58(pool) + R"(","dry_run":true})"));
  EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED\n")) << simulated;
  EXPECT_TRUE(landed().empty());

  const std::string sent = call(mcp::tool_init_orderbook, args);
  // The lambda refers to the local `seed`, while `seams_` is a member that outlives this function
  // body, so the hook is dropped once the last tool call is done.
  seams_.random = {};
  EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
  EXPECT_EQ(sent.find(b58(fresh)), std::string::npos);  // the reply does not name the book
  expect_init_instructions(landed(true), b58(fresh));
  // The System program really created the account: the program's, 4,736 bytes, rent-exempt.
  auto created = rpc_get_account_info_default(RpcClient{node_.url()}, fresh);
  ASSERT_TRUE(created.has_value() && created->has_value());
  EXPECT_EQ((*created)->owner, default_program_id());
  EXPECT_EQ((*created)->data.size(), 4736u);
  // Rent exemption on Solana costs 6,960 lamports a byte, counted over the data plus 128 bytes of
  // overhead: (4,736 + 128) * 6,960 = 33,853,440.
  EXPECT_EQ((*created)->lamports, 33'853'440u);
}

TEST_F(OrderbookToolsTest, PlaceOrderUsesTheSidesVaultAndToken) {
  preload_book(book, 0, {});
  preload_standard_pool(pool_fields());
  struct Case {
    std::string type;
    Pubkey vault, mint;
    std::string side_hex;
  };
  // A buy order pays in token 1 and a sell order in token 0, so the side decides the vault and
  // mint among the accounts as well as the last byte of the data.
  const Case cases[] = {{"buy", vault1, mint1, "00"}, {"sell", vault0, mint0, "01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // GoogleTest runs SetUp() once per test, not once per loop turn. Resetting the node and
    // calling it by hand gives the second case a fresh start, and the check for exactly one landed
    // instruction relies on that.
    node_.admin("reset");
    SetUp();
    preload_book(book, 0, {});
    preload_standard_pool(pool_fields());
    const std::string base = R"({"orderbook":")" + b58(book) + R"(","order_type":")" + c.type +
                             R"(","price":1050000,"amount":100000000)";
    const std::string simulated =
        call(mcp::tool_place_order, signed_args(base + R"(,"dry_run":true})"));
    EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED\n")) << simulated;
    EXPECT_TRUE(landed().empty());
    const std::string sent = call(mcp::tool_place_order, signed_args(base + "}"));
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n")) << sent;
    const auto ixs = landed();
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].accounts, order_accounts(c.vault, c.mint));
    // The data is the tag, the price, the amount and one side byte, with the numbers low byte
    // first: 1,050,000 is 0x100590, so its bytes begin 90 05 10.
    EXPECT_EQ(ixs[0].data,
              std::string(kPlaceTagHex) + le_hex(1'050'000) + le_hex(100'000'000) + c.side_hex);
  }
}

TEST_F(OrderbookToolsTest, CancelAndFillNameTheOrdersAccounts) {
  const Pubkey owner = fixture_key(0x0C);
  // The two orders differ in owner and side. Slot 0 belongs to a key other than `user`, so a fill
  // that named the wrong account as the order's owner would not match fill_accounts(owner) below.
  preload_book(book, 2, {{owner, 1'000'000, 5, 0, 0, 1}, {user, 2'000'000, 6, 0, 1, 1}});
  preload_standard_pool(pool_fields());

  // Cancelling the sell order at index 1 refunds token 0.
  const std::string cancel = R"({"orderbook":")" + b58(book) + R"(","order_index":1)";
  EXPECT_TRUE(call(mcp::tool_cancel_order, signed_args(cancel + R"(,"dry_run":true})"))
                  .starts_with("Simulation: WOULD SUCCEED\n"));
  EXPECT_TRUE(landed().empty());
  EXPECT_TRUE(call(mcp::tool_cancel_order, signed_args(cancel + "}"))
                  .starts_with("Transaction CONFIRMED\n"));
  auto ixs = landed();
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].accounts, order_accounts(vault0, mint0));
  // Only the index travels in the data. The side, and with it the vault and mint to refund from,
  // had to be read from the book's slot 1.
  EXPECT_EQ(ixs[0].data, std::string(kCancelTagHex) + le_hex(1));

  // Filling the buy order at index 0 pays its owner, whoever keeps.
  node_.admin("reset");
  SetUp();
  preload_book(book, 2, {{owner, 1'000'000, 5, 0, 0, 1}, {user, 2'000'000, 6, 0, 1, 1}});
  preload_standard_pool(pool_fields());
  const std::string fill = R"({"orderbook":")" + b58(book) + R"(","order_index":0)";
  EXPECT_TRUE(call(mcp::tool_fill_order, signed_args(fill + R"(,"dry_run":true})"))
                  .starts_with("Simulation: WOULD SUCCEED\n"));
  EXPECT_TRUE(landed().empty());
  EXPECT_TRUE(
      call(mcp::tool_fill_order, signed_args(fill + "}")).starts_with("Transaction CONFIRMED\n"));
  ixs = landed();
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].accounts, fill_accounts(owner));
  // As with cancelling, the data holds just the tag and the index. The price, amount and owner are
  // not repeated in it.
  EXPECT_EQ(ixs[0].data, std::string(kFillTagHex) + le_hex(0));
}

TEST_F(OrderbookToolsTest, TransactionToolRefusals) {
  const Pubkey short_book = fixture_key(0xB4), tiny = fixture_key(0xB5), orphan = fixture_key(0xB6),
               big_count = fixture_key(0xB7);
  preload_book(book, 2, {{}, {}});
  // The count byte claims 64 orders, but the account ends after 80 + 10 * 64 = 720 bytes. Index 63
  // therefore passes the range check and must be stopped by the check on the data's length.
  preload_book(short_book, 64, std::vector<OrderFields>(10), pool, 80 + 10 * 64);
  preload_book(big_count, 200, std::vector<OrderFields>(64));
  preload(tiny, default_program_id(), std::vector<uint8_t>(60, 0));
  AccountBuilder orphan_book = orderbook_account(1, {{}});
  // Replaces the pool address stored at byte 8 with a key that has no account, so the book itself
  // reads well and the call fails one step later, on its pool.
  orphan_book.key(8, fixture_key(0xBE));
  preload(orphan, default_program_id(), orphan_book.bytes());
  preload_pool(pool_fields(), pool);
  const std::string b = b58(book);
  const std::string place =
      R"({"orderbook":")" + b + R"(","order_type":"buy","price":1,"amount":1)";
  struct Case {
    mcp::ToolHandler tool;
    std::string args;  // the keypair is added when `with_keypair`
    bool with_keypair;
    std::string reply;
  };
  // The rows also pin the order of the checks. For placing an order, missing parameters come
  // first, then the ranges, the side word, the keypair, the book's address and finally the
  // accounts. That is why "x" can stand for the address in so many rows: it is not decoded until
  // the earlier checks pass. "BUY" in capitals is refused, but only after price and amount have
  // been accepted.
  const std::vector<Case> cases = {
      {mcp::tool_init_orderbook, "{}", true, "Missing required parameter: pool"},
      {mcp::tool_init_orderbook, R"({"pool":")" + b58(pool) + R"("})", false,
       "Failed to load keypair."},
      {mcp::tool_init_orderbook, R"({"pool":"0OIl"})", true, "Invalid pool address."},
      {mcp::tool_init_orderbook, R"({"pool":")" + b58(pool) + R"(","dry_run":"yes"})", true,
       mcp::format_not_boolean("dry_run")},
      {mcp::tool_place_order, "{}", true, "Missing required parameter: orderbook"},
      {mcp::tool_place_order, R"({"orderbook":"x"})", true,
       "Missing required parameter: order_type (buy/sell)"},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"buy"})", true,
       "Missing required parameter: price"},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"buy","price":"5"})", true,
       "Missing required parameter: price"},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"buy","price":5})", true,
       "Missing required parameter: amount"},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"BUY","price":0,"amount":1})", true,
       "Price must be positive."},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"BUY","price":1,"amount":-1})", true,
       "Amount must be positive."},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"BUY","price":1,"amount":1})", true,
       "order_type must be 'buy' or 'sell'."},
      {mcp::tool_place_order, place + "}", false, "Failed to load keypair."},
      {mcp::tool_place_order, R"({"orderbook":"x","order_type":"sell","price":1,"amount":1})", true,
       "Invalid orderbook address."},
      {mcp::tool_place_order,
       R"({"orderbook":")" + b58(fixture_key(0xBF)) +
           R"(","order_type":"sell","price":1,"amount":1})",
       true, "Orderbook not found."},
      {mcp::tool_place_order,
       R"({"orderbook":")" + b58(tiny) + R"(","order_type":"sell","price":1,"amount":1})", true,
       "Orderbook account data too small."},
      {mcp::tool_place_order,
       R"({"orderbook":")" + b58(orphan) + R"(","order_type":"sell","price":1,"amount":1})", true,
       "Pool not found."},
      {mcp::tool_cancel_order, "{}", true, "Missing required parameter: orderbook"},
      {mcp::tool_cancel_order, R"({"orderbook":")" + b + R"("})", true,
       "Missing required parameter: order_index"},
      {mcp::tool_cancel_order, R"({"orderbook":")" + b + R"(","order_index":-1})", true,
       "order_index must be non-negative."},
      {mcp::tool_cancel_order, R"({"orderbook":")" + b + R"(","order_index":0})", false,
       "Failed to load keypair."},
      {mcp::tool_cancel_order, R"({"orderbook":"bad","order_index":0})", true,
       "Invalid orderbook address."},
      {mcp::tool_cancel_order, R"({"orderbook":")" + b + R"(","order_index":2})", true,
       "Order index out of range."},
      {mcp::tool_cancel_order, R"({"orderbook":")" + b58(short_book) + R"(","order_index":63})",
       true, "Orderbook data too small for order index."},
      // The count byte says 200, but a book has 64 slots.
      {mcp::tool_fill_order, R"({"orderbook":")" + b58(big_count) + R"(","order_index":64})", true,
       "Order index out of range."},
      {mcp::tool_fill_order, R"({"orderbook":")" + b + R"(","order_index":5})", true,
       "Order index out of range."},
      {mcp::tool_fill_order, R"({"orderbook":")" + b58(orphan) + R"(","order_index":0})", true,
       "Pool not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Neither the server's key pair (none here) nor a default keypair file stands in for a
    // missing "keypair".
    const ScopedEnv empty_home("HOME", make_temp_dir());
    EXPECT_EQ(call(c.tool, c.with_keypair ? signed_args(c.args) : c.args), c.reply);
  }
  EXPECT_TRUE(parse_node_log(node_.log()).empty());  // nothing was simulated or sent
}

}  // namespace
}  // namespace vmr::testing
