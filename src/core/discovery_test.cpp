// Discovery against the local node: the filters each listing sends, what it keeps of a mixed set
// of program accounts (other kinds of the same size, look-alikes of another size or magic,
// accounts of another program), the node's order, and RPC errors passed through.
#include "core/discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "core/json_util.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"

namespace vmr {
namespace {

using testing::fixture_key;
using testing::node_account_json;

// The program whose accounts are listed. Accounts placed under kOtherProgram must stay out of the
// results even when their bytes are valid.
const Pubkey kProgram = fixture_key(0x70);
const Pubkey kOtherProgram = fixture_key(0x71);

// Runs a real RpcClient against a node shared by the tests, so request text, reply reading and
// decoding are exercised together.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is one shared instance, so accounts and faults set by an earlier test have to be
    // cleared before this one sets its own.
    node_.reset();
    client_.url = node_.url();
    client_.seams.sleeper = [](uint64_t) {};  // retries wait no real time
  }

  // Sets the node's accounts through its admin channel, so the listing under test is the first RPC
  // request that reads them.
  void preload(const std::vector<std::string>& accounts) {
    node_.admin("accounts", testing::node_accounts_json(accounts));
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
};

// Builds the expected configuration object of a request without a data slice. The comparison is on
// raw text, so the order of members matters and not only their values.
std::string filters_text(const std::string& inner) {
  return R"({"encoding":"base64","filters":[)" + inner + "]}";
}
// Expected text of one memcmp filter. The bytes go into the request as base58, so a magic such as
// "POOLSWAP" has to be encoded before it can be compared.
std::string memcmp_text(size_t offset, std::string_view bytes) {
  return R"({"memcmp":{"offset":)" + std::to_string(offset) + R"(,"bytes":")" +
         base58_encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size())) +
         R"("}})";
}

// Three pools the listing keeps and every account it must not.
TEST_F(DiscoveryTest, PoolsOfEveryTypeInNodeOrder) {
  // The three pools cover amp 0, 1 and 2: the first two count as volatile and 2 counts as stable.
  testing::PoolFields volatile1{.amp = 1, .balance0 = 5, .balance1 = 7};
  // The balances add up to one more than uint64_t can hold. The TVL is expected to stop at the
  // maximum, where a wrapping sum would give 0.
  testing::PoolFields stable{
      .amp = 2, .balance0 = std::numeric_limits<uint64_t>::max(), .balance1 = 1};
  testing::PoolFields volatile0{.amp = 0, .balance0 = 0, .balance1 = 0};
  const Pubkey a = fixture_key(0xA1), b = fixture_key(0xA2), c = fixture_key(0xA3);
  // Only the last byte of the magic differs, "POOLSWAQ" for "POOLSWAP", so a comparison of fewer
  // than 8 bytes would let this account through.
  auto wrong_magic = testing::pool_account().text(7, "Q");
  // The size of a pool with the magic of an N-token pool: the size filter alone would keep it.
  auto npool_lookalike = testing::pool_account().magic("NPOOLSWA");
  // The opposite case, with the right magic but 1100 bytes where the filter asks for exactly 1024.
  auto long_pool = testing::pool_account().resize(1100);
  preload({
      node_account_json(a, kProgram, testing::pool_account(volatile1).bytes()),
      node_account_json(b, kProgram, testing::pool_account(stable).bytes()),
      node_account_json(c, kProgram, testing::pool_account(volatile0).bytes()),
      node_account_json(fixture_key(0xB1), kProgram, testing::npool_account().bytes()),
      node_account_json(fixture_key(0xB2), kProgram, npool_lookalike.bytes()),
      node_account_json(fixture_key(0xB3), kProgram, long_pool.bytes()),
      node_account_json(fixture_key(0xB4), kProgram, wrong_magic.bytes()),
      node_account_json(fixture_key(0xB5), kOtherProgram, testing::pool_account().bytes()),
  });

  // The node's own order for the same request.
  const uint8_t* magic = reinterpret_cast<const uint8_t*>(kPoolMagic.data());
  // Size and offset are written as numbers and not taken from the listing constants, so a wrong
  // constant cannot agree with itself here.
  const AccountFilter raw_filters[] = {AccountFilter::data_size(1024),
                                       AccountFilter::memcmp(0, {magic, 8})};
  auto raw = rpc_get_program_accounts(client_, kProgram, raw_filters);
  ASSERT_TRUE(raw);
  // The order is read from the node and not assumed to be the order of preloading, which the node
  // need not keep.
  std::vector<Pubkey> node_order;
  for (const auto& r : *raw) node_order.push_back(r.pubkey);

  struct Case {
    PoolTypeFilter filter;
    std::vector<Pubkey> kept;
  };
  const std::vector<Case> cases = {
      {PoolTypeFilter::All, {a, b, c}},
      {PoolTypeFilter::Stable, {b}},
      {PoolTypeFilter::Volatile, {a, c}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.filter));
    auto got = fetch_all_pools(client_, kProgram, k.filter);
    ASSERT_TRUE(got) << error_name(got.error());
    // Must be checked before the rows are fetched further down, because that sends another request
    // and replaces the last one. The type filter is absent from the expected text: the request is
    // the same for all three cases.
    EXPECT_EQ(node_.last_request(),
              R"({"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":[")" +
                  to_base58(kProgram) + R"(",)" +
                  filters_text(R"({"dataSize":1024},)" + memcmp_text(0, "POOLSWAP")) + "]}");
    // Walks the node's order and picks the wanted keys, giving the expected result in the order
    // the listing has to keep.
    std::vector<Pubkey> want;
    for (const Pubkey& p : node_order) {
      if (std::find(k.kept.begin(), k.kept.end(), p) != k.kept.end()) want.push_back(p);
    }
    // If the node had left out a wanted pool, the expected list would be short as well and could
    // still match. This check rules that out.
    ASSERT_EQ(want.size(), k.kept.size());
    std::vector<Pubkey> have;
    for (const PoolListEntry& e : *got) have.push_back(e.address);
    EXPECT_EQ(have, want);
    // The listing's light rows keep the same pools, order, TVL and flags.
    auto rows = fetch_pool_list_rows(client_, kProgram, k.filter);
    ASSERT_TRUE(rows) << error_name(rows.error());
    // Stops the test on a length mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(rows->size(), got->size());
    for (size_t i = 0; i < rows->size(); ++i) {
      EXPECT_EQ((*rows)[i].address, (*got)[i].address);
      EXPECT_EQ((*rows)[i].tvl, (*got)[i].tvl);
      EXPECT_EQ((*rows)[i].is_stable, (*got)[i].is_stable);
      EXPECT_EQ((*rows)[i].pool.mint0, (*got)[i].pool.mint0);
      EXPECT_EQ((*rows)[i].pool.fee_bps, (*got)[i].pool.fee_bps);
    }
    // Looks entries up by address because their position depends on the node. Pool a has 5 + 7 =
    // 12 as its TVL, and c, with both balances 0, has 0.
    for (const PoolListEntry& e : *got) {
      if (e.address == b) {
        EXPECT_EQ(e.tvl, std::numeric_limits<uint64_t>::max());
        EXPECT_TRUE(e.is_stable);
        EXPECT_EQ(e.pool.amp, 2u);
      } else if (e.address == a) {
        EXPECT_EQ(e.tvl, 12u);
        EXPECT_FALSE(e.is_stable);
        EXPECT_EQ(e.pool.balance1, 7u);
      } else {
        EXPECT_EQ(e.tvl, 0u);
        EXPECT_FALSE(e.is_stable);
      }
    }
  }
}

// `pool list` asks for the first 272 bytes of each pool; the listed fields it reads from them are
// those the whole account gives, whatever lies past them.
TEST_F(DiscoveryTest, ListedFieldsComeFromTheSlice) {
  auto noisy = testing::pool_account({.amp = 7, .fee_bps = 30, .balance0 = 9, .balance1 = 11});
  // Fills everything from byte 272 to the end with a changing pattern; byte 272 itself becomes 213
  // (3541 modulo 256). A listed field read from beyond the slice would then differ between the
  // whole account and the zero-padded one.
  for (size_t off = 272; off < 1024; ++off) noisy.u8(off, static_cast<uint8_t>(off * 13 + 5));
  const Pubkey a = fixture_key(0xA1);
  preload({node_account_json(a, kProgram, noisy.bytes())});
  auto whole = fetch_all_pools(client_, kProgram, PoolTypeFilter::All);
  ASSERT_TRUE(whole);
  auto rows = fetch_pool_list_rows(client_, kProgram, PoolTypeFilter::All);
  ASSERT_TRUE(rows) << error_name(rows.error());
  // The node's reply alone would not show that a slice was asked for, since whole accounts are
  // read too. The request text proves it.
  EXPECT_NE(node_.last_request().find(R"(,"dataSlice":{"offset":0,"length":272}})"),
            std::string::npos)
      << node_.last_request();
  ASSERT_EQ(rows->size(), 1u);
  ASSERT_EQ(whole->size(), 1u);
  // Reduces the fully decoded pool to its listed fields, so both ways of reading can be compared
  // field by field.
  const PoolListFields want = pool_list_fields((*whole)[0].pool);
  const PoolListFields& got = (*rows)[0].pool;
  EXPECT_EQ(got.mint0, want.mint0);
  EXPECT_EQ(got.mint1, want.mint1);
  EXPECT_EQ(got.amp, 7u);
  EXPECT_EQ(got.fee_bps, 30u);
  EXPECT_EQ(got.balance0, 9u);
  EXPECT_EQ(got.balance1, 11u);
  // The sum of the two balances, 9 + 11.
  EXPECT_EQ((*rows)[0].tvl, 20u);
  EXPECT_TRUE((*rows)[0].is_stable);
}

// The shown rows of `pool list` against every row sorted as the command used to sort them: the
// first `limit` non-empty pools by TVL, ties in node order, and the counts of all and empty ones.
TEST_F(DiscoveryTest, PoolListingKeepsTheBestRowsInOrder) {
  struct Pool {
    uint64_t amp, balance0, balance1;
  };
  // Five pools share a TVL of 10, made of different balances, so ties cross most of the limits
  // tried below. One of them is {0, 10, 0}: a single zero balance does not make a pool empty. Two
  // pools are empty, and the last one has a sum that does not fit in 64 bits.
  const Pool pools[] = {{1, 5, 5}, {100, 0, 0}, {2, 3, 7},    {0, 10, 0}, {1, 0, 0},
                        {3, 1, 1}, {1, 9, 1},   {50, 20, 30}, {1, 2, 8},  {1, UINT64_MAX, 1}};
  std::vector<std::string> accounts;
  for (size_t i = 0; i < std::size(pools); ++i) {
    accounts.push_back(node_account_json(
        fixture_key(static_cast<uint8_t>(0xA0 + i)), kProgram,
        testing::pool_account(
            {.amp = pools[i].amp, .balance0 = pools[i].balance0, .balance1 = pools[i].balance1})
            .bytes()));
  }
  // An account of another kind, which must not show up in the rows or in the total.
  accounts.push_back(
      node_account_json(fixture_key(0xB1), kProgram, testing::npool_account().bytes()));
  preload(accounts);

  for (PoolTypeFilter filter :
       {PoolTypeFilter::All, PoolTypeFilter::Stable, PoolTypeFilter::Volatile}) {
    auto rows = fetch_pool_list_rows(client_, kProgram, filter);
    ASSERT_TRUE(rows);
    std::vector<PoolListRow> sorted = *rows;
    // The reference order. The rows arrive in node order and a stable sort leaves equal TVLs that
    // way, which is the rule the heap has to reproduce with its index.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PoolListRow& a, const PoolListRow& b) { return a.tvl > b.tvl; });
    std::vector<Pubkey> non_empty;
    for (const PoolListRow& r : sorted) {
      if (r.pool.balance0 != 0 || r.pool.balance1 != 0) non_empty.push_back(r.address);
    }
    // Covers a limit of 0, where only the counts remain, small limits that force replacements in
    // the heap, and 100, which is more than there are pools. The stable filter leaves 3 non-empty
    // pools, so a limit of 3 fits it exactly.
    for (size_t limit : {0, 1, 2, 3, 5, 100}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(filter)) + " limit " + std::to_string(limit));
      auto listing = fetch_pool_listing(client_, kProgram, filter, limit);
      ASSERT_TRUE(listing) << error_name(listing.error());
      EXPECT_NE(node_.last_request().find(R"("dataSlice":{"offset":0,"length":272})"),
                std::string::npos);
      // The expected counts are the same for each limit: rows that were pushed out of the heap or
      // never entered it are still counted.
      EXPECT_EQ(listing->total, rows->size());
      EXPECT_EQ(listing->empty, rows->size() - non_empty.size());
      std::vector<Pubkey> shown;
      for (const PoolListRow& r : listing->rows) shown.push_back(r.address);
      // The smaller of the two numbers keeps the end iterator inside the vector when the limit
      // exceeds the non-empty pools.
      const std::vector<Pubkey> want(non_empty.begin(),
                                     non_empty.begin() + std::min(limit, non_empty.size()));
      EXPECT_EQ(shown, want);
    }
  }
}

// The addresses of a listing's rows (anything with an `address`), in order.
template <class Rows>
std::vector<Pubkey> addresses_of(const Result<Rows>& listed) {
  std::vector<Pubkey> out;
  // A failed listing is recorded as a test failure and gives an empty list. ASSERT_TRUE cannot be
  // used here, since it returns without a value and this function returns a vector.
  if (!listed) {
    ADD_FAILURE() << error_name(listed.error());
    return out;
  }
  for (const auto& l : *listed) out.push_back(l.address);
  return out;
}

// Kinds whose on-chain sizes collide: each listing keeps only the accounts its decoder accepts.
TEST_F(DiscoveryTest, EveryKindKeepsOnlyItsOwnAccounts) {
  // Two owners of farm positions, so the owner filter has a position to keep and one to leave out.
  const Pubkey owner = fixture_key(0x44), stranger = fixture_key(0x45);
  const Pubkey npool = fixture_key(0xC0), farm = fixture_key(0xC1), position = fixture_key(0xC2),
               strangers_position = fixture_key(0xC3), lottery_ext = fixture_key(0xC4),
               lottery = fixture_key(0xC5), book = fixture_key(0xC6), proposal = fixture_key(0xC7),
               brain = fixture_key(0xC8), cl_pool = fixture_key(0xC9),
               cl_position = fixture_key(0xCA), migration = fixture_key(0xCB),
               short_npool = fixture_key(0xCC);
  // An N-token pool cut to the size of a two-token pool: its magic matches the N-token listing and
  // its size does not.
  auto npool_1024 = testing::npool_account().resize(1024);
  // All kinds are loaded at once, so each listing meets accounts of its own size that belong to
  // other kinds. At 256 bytes these are lotteries, proposals and concentrated-liquidity positions;
  // at 512 bytes, concentrated-liquidity pools and migration pools.
  preload({
      node_account_json(npool, kProgram, testing::npool_account().bytes()),
      node_account_json(short_npool, kProgram, npool_1024.bytes()),
      node_account_json(farm, kProgram, testing::farm_account().bytes()),
      node_account_json(position, kProgram, testing::user_farm_account({.owner = owner}).bytes()),
      node_account_json(strangers_position, kProgram,
                        testing::user_farm_account({.owner = stranger}).bytes()),
      node_account_json(lottery_ext, kProgram, testing::lottery_ext_account().bytes()),
      node_account_json(lottery, kProgram, testing::lottery_account({}, 256).bytes()),
      node_account_json(book, kProgram, testing::orderbook_account(1, {{}}).bytes()),
      node_account_json(proposal, kProgram, testing::gov_proposal_account().bytes()),
      node_account_json(brain, kProgram, testing::ml_brain_account().bytes()),
      node_account_json(cl_pool, kProgram, testing::cl_pool_account().bytes()),
      node_account_json(cl_position, kProgram, testing::cl_position_account().bytes()),
      node_account_json(migration, kProgram, testing::migration_pool_account().bytes()),
      node_account_json(fixture_key(0xCD), kProgram, testing::pool_account().bytes()),
  });

  struct Case {
    const char* name;
    // The listings return different types, so each is wrapped in a function that reduces it to
    // addresses and one loop can check them all.
    std::function<std::vector<Pubkey>()> list;
    std::vector<Pubkey> want;
    std::string filters;  // the "filters" members of the request
  };
  // Exactly one account is expected per kind, and the filters are spelled out with literal sizes
  // and offsets. Kinds whose row has no memcmp depend on the decoder to drop others of the same
  // size.
  const std::vector<Case> cases = {
      {"npools",
       [&] { return addresses_of(fetch_all_npools(client_, kProgram)); },
       {npool},
       R"({"dataSize":2048},)" + memcmp_text(0, "NPOOLSWA")},
      {"farms",
       [&] { return addresses_of(fetch_all_farms(client_, kProgram)); },
       {farm},
       R"({"dataSize":120})"},
      {"positions",
       [&] { return addresses_of(fetch_user_farm_positions(client_, kProgram, owner)); },
       {position},
       R"({"dataSize":96},{"memcmp":{"offset":40,"bytes":")" + to_base58(owner) + R"("}})"},
      {"lotteries",
       [&] { return addresses_of(fetch_all_lotteries_ext(client_, kProgram)); },
       {lottery_ext},
       R"({"dataSize":256},)" + memcmp_text(0, "!YRETTOL")},
      {"order books",
       [&] { return addresses_of(fetch_all_orderbooks(client_, kProgram)); },
       {book},
       R"({"dataSize":4736})"},
      {"proposals",
       [&] { return addresses_of(fetch_all_gov_proposals(client_, kProgram)); },
       {proposal},
       R"({"dataSize":256})"},
      {"brains",
       [&] { return addresses_of(fetch_all_ml_brains(client_, kProgram)); },
       {brain},
       R"({"dataSize":8192})"},
      {"cl pools",
       [&] { return addresses_of(fetch_all_cl_pools(client_, kProgram)); },
       {cl_pool},
       R"({"dataSize":512})"},
      {"cl positions",
       [&] { return addresses_of(fetch_all_cl_positions(client_, kProgram)); },
       {cl_position},
       R"({"dataSize":256})"},
      {"migration pools",
       [&] { return addresses_of(fetch_all_migration_pools(client_, kProgram)); },
       {migration},
       R"({"dataSize":512},)" + memcmp_text(0, "MIGPOOL!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling the list sends the request that the next check reads, so the two cannot change
    // places.
    EXPECT_EQ(c.list(), c.want);
    EXPECT_EQ(node_.last_request(),
              R"({"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":[")" +
                  to_base58(kProgram) + R"(",)" + filters_text(c.filters) + "]}");
  }
}

// Each fault is tried on a pool listing and a farm listing, which send different filters and use
// different decoders, to show that both return the error of the RPC layer unchanged.
TEST_F(DiscoveryTest, RpcErrorsPassThrough) {
  struct Case {
    const char* fault;
    Error want;
  };
  // The faults separate an answer that carries a JSON-RPC error (NoResult), a server failure
  // (ServerError), a body that is no JSON-RPC reply (RpcError) and another HTTP status
  // (HttpError). The 503 fault has a count of 3, so a client that tries again meets it again.
  const std::vector<Case> cases = {
      {R"({"method":"getProgramAccounts","rpcError":{"code":-32000,"message":"busy"}})",
       Error::NoResult},
      {R"({"method":"getProgramAccounts","count":3,"status":503,"body":"down"})",
       Error::ServerError},
      // A reply that is not JSON-RPC at all: no node answered.
      {R"({"method":"getProgramAccounts","status":200,"body":"not json"})", Error::RpcError},
      {R"({"method":"getProgramAccounts","status":200,"body":""})", Error::RpcError},
      {R"({"method":"getProgramAccounts","status":404,"body":"<html>gone</html>"})",
       Error::HttpError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    node_.admin("faults", c.fault);
    auto pools = fetch_all_pools(client_, kProgram, PoolTypeFilter::All);
    ASSERT_FALSE(pools);
    EXPECT_EQ(pools.error(), c.want);
    // The pool listing has already met the fault, so it is set again for the farm listing.
    node_.admin("faults", c.fault);
    auto farms = fetch_all_farms(client_, kProgram);
    ASSERT_FALSE(farms);
    EXPECT_EQ(farms.error(), c.want);
  }
}

// A hostile node that nests a reply 100,000 levels deep fails every listing as a reply that is not
// JSON, the pool listing's compact reading included, instead of exhausting the stack.
TEST_F(DiscoveryTest, DeeplyNestedReplyFailsEveryListing) {
  // This pool is not seen while the faults last. It is there for the last check, which shows that
  // the client still works afterwards.
  preload({node_account_json(fixture_key(0xA1), kProgram, testing::pool_account().bytes())});
  // Arrays and objects are both tried, because a depth limit that covers only one of them would
  // leave the other open to deep recursion.
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    std::string value;
    // Opens 100,000 levels, and the same number of closing characters follows the "0". The text is
    // balanced, so its depth is the only reason to refuse it.
    for (int i = 0; i < 100000; ++i) value += objects ? R"({"a":)" : "[";
    value += "0";
    value += std::string(100000, objects ? '}' : ']');
    // The body has a valid empty "result" ahead of the nested member. A reader that stopped there
    // would report an empty listing, and the checks below would catch it. Building the fault as
    // Json escapes the quotes inside the body.
    const Json fault = {{"method", "getProgramAccounts"},
                        {"count", 3},
                        {"status", 200},
                        {"body", R"({"jsonrpc":"2.0","result":[],"x":)" + value + R"(,"id":1})"}};
    // Set once for the three listings that follow, one reply for each, in line with the count of
    // 3.
    node_.admin("faults", fault.dump());
    // Reads through the slice, while the next two listings read whole accounts, with and without a
    // magic filter.
    auto rows = fetch_pool_list_rows(client_, kProgram, PoolTypeFilter::All);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), Error::RpcError);
    auto pools = fetch_all_pools(client_, kProgram, PoolTypeFilter::All);
    ASSERT_FALSE(pools);
    EXPECT_EQ(pools.error(), Error::RpcError);
    auto farms = fetch_all_farms(client_, kProgram);
    ASSERT_FALSE(farms);
    EXPECT_EQ(farms.error(), Error::RpcError);
  }
  // The faults are used up: the same listing reads the node's pool again.
  auto rows = fetch_pool_list_rows(client_, kProgram, PoolTypeFilter::All);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

// A node, or a proxy in between, that puts accounts of another program into a listing: every
// listing keeps only the accounts the program owns, and counts only them.
TEST_F(DiscoveryTest, EntriesOfAnotherOwnerAreSkipped) {
  // The address tells the copies apart: the data is identical, so only the owner field can decide
  // which one is kept.
  const Pubkey mine = fixture_key(0xD1), other = fixture_key(0xD2), token = fixture_key(0xD3);
  const Pubkey wallet = fixture_key(0x44);
  // The same bytes under the program and under two other owners, those first.
  const auto reply = [&](const std::vector<uint8_t>& bytes) {
    // The reply is supplied as a fault, so it reaches the client as written, without the node
    // picking accounts by owner or filter.
    node_.admin("faults", testing::program_accounts_reply_fault(
                              {testing::listed_account_json(other, kOtherProgram, bytes),
                               testing::listed_account_json(mine, kProgram, bytes),
                               testing::listed_account_json(token, kTokenProgramId, bytes)}));
  };
  // Each case pairs account bytes that its decoder accepts with the listing to run. An entry that
  // goes missing is then dropped for its owner and not for its data.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<std::vector<Pubkey>()> list;
  };
  const std::vector<Case> cases = {
      {"program accounts",
       {1, 2, 3},
       [&] {
         std::vector<Pubkey> out;
         // The plain RPC read has no decoder, so three arbitrary bytes are enough here. It shows
         // that owners are checked below the level of the listings.
         auto listed = rpc_get_program_accounts(client_, kProgram, std::nullopt);
         if (!listed) {
           ADD_FAILURE() << error_name(listed.error());
           return out;
         }
         for (const ProgramAccount& a : *listed) {
           EXPECT_EQ(a.owner, kProgram);
           out.push_back(a.pubkey);
         }
         return out;
       }},
      {"pools", testing::pool_account().bytes(),
       [&] { return addresses_of(fetch_all_pools(client_, kProgram, PoolTypeFilter::All)); }},
      {"pool rows", testing::pool_account().bytes(),
       [&] { return addresses_of(fetch_pool_list_rows(client_, kProgram, PoolTypeFilter::All)); }},
      {"pool listing", testing::pool_account().bytes(),
       [&] {
         auto listing = fetch_pool_listing(client_, kProgram, PoolTypeFilter::All, 10);
         // The error is rewrapped as a failed row list, so that addresses_of reports it like the
         // failures of the other cases.
         if (!listing) return addresses_of(Result<std::vector<PoolListRow>>(fail(listing.error())));
         // A foreign entry must not be counted either; checking the rows alone would not reveal a
         // total of 3.
         EXPECT_EQ(listing->total, 1u);
         EXPECT_EQ(listing->empty, 0u);
         return addresses_of(Result<std::vector<PoolListRow>>(listing->rows));
       }},
      {"npools", testing::npool_account().bytes(),
       [&] { return addresses_of(fetch_all_npools(client_, kProgram)); }},
      {"farms", testing::farm_account().bytes(),
       [&] { return addresses_of(fetch_all_farms(client_, kProgram)); }},
      {"positions", testing::user_farm_account({.owner = wallet}).bytes(),
       [&] { return addresses_of(fetch_user_farm_positions(client_, kProgram, wallet)); }},
      {"lotteries", testing::lottery_ext_account().bytes(),
       [&] { return addresses_of(fetch_all_lotteries_ext(client_, kProgram)); }},
      {"order books", testing::orderbook_account(1, {{}}).bytes(),
       [&] { return addresses_of(fetch_all_orderbooks(client_, kProgram)); }},
      {"proposals", testing::gov_proposal_account().bytes(),
       [&] { return addresses_of(fetch_all_gov_proposals(client_, kProgram)); }},
      {"brains", testing::ml_brain_account().bytes(),
       [&] { return addresses_of(fetch_all_ml_brains(client_, kProgram)); }},
      {"cl pools", testing::cl_pool_account().bytes(),
       [&] { return addresses_of(fetch_all_cl_pools(client_, kProgram)); }},
      {"cl positions", testing::cl_position_account().bytes(),
       [&] { return addresses_of(fetch_all_cl_positions(client_, kProgram)); }},
      {"migration pools", testing::migration_pool_account().bytes(),
       [&] { return addresses_of(fetch_all_migration_pools(client_, kProgram)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prepared reply has to be set before the listing runs, once per case, as the bytes differ
    // by kind.
    reply(c.bytes);
    // Compares the whole list, so the test fails if a foreign copy gets in and also if the
    // program's own account is lost.
    EXPECT_EQ(c.list(), std::vector<Pubkey>{mine});
  }
}

}  // namespace
}  // namespace vmr
