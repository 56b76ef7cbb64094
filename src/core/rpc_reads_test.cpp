// The read wrappers against the local node: the exact request text each one sends (taken from
// the node's request log) and what it makes of the reply.
#include "core/rpc_reads.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "support/local_node.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

const char* kProgramText = "AMMVe1morProgramP1aceho1der11111111111111111";
const char* kPool = "8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR";
const char* kOwner = "GJX655VUPgiScPK4BTK912ijKRWtkQkRvFWskuohFDR4";
const char* kMint = "So11111111111111111111111111111111111111112";
const char* kToken = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";

using testing::key;

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.reset();
    client_.url = node_.url();
    client_.seams.sleeper = [](uint64_t) {};  // retries wait no real time
  }
  // The raw text of the last JSON-RPC request the node received.
  void preload(const std::string& accounts) { node_.admin("accounts", accounts); }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
};

TEST_F(ChainTest, AccountInfo) {
  std::string data = base64_encode(std::vector<uint8_t>{'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P', 9});
  preload(std::string(R"([{"address":")") + kPool + R"(","owner":")" + kProgramText +
          R"(","lamports":2000000,"data":")" + data + R"("}])");
  auto got = rpc_get_account_info(client_, key(kPool), "confirmed");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(node_.last_request(),
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"getAccountInfo","params":[")") +
                kPool + R"(",{"encoding":"base64","commitment":"confirmed"}]})");
  const AccountInfo& a = **got;
  EXPECT_EQ(a.lamports, 2000000u);
  EXPECT_EQ(a.data, (std::vector<uint8_t>{'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P', 9}));
  EXPECT_EQ(a.owner, key(kProgramText));
  EXPECT_EQ(a.rent_epoch, 18446744073709551615ull);
  EXPECT_FALSE(a.executable);

  auto absent = rpc_get_account_info_default(client_, key(kOwner));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(node_.last_request(),
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"getAccountInfo","params":[")") +
                kOwner + R"(",{"encoding":"base64"}]})");

  auto program = rpc_get_account_info_default(client_, key(kToken));
  ASSERT_TRUE(program && *program);
  EXPECT_TRUE((*program)->executable);
}

// A protocol account is read only from its owner: the same bytes under another owner are refused,
// an absent account stays absent, and the request is getAccountInfo as before.
TEST_F(ChainTest, ProgramAccountIsReadOnlyFromItsOwner) {
  const std::string data =
      base64_encode(std::vector<uint8_t>{'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P'});
  const char* kForeign = "11111111111111111111111111111111";  // the System program
  preload(std::string(R"([{"address":")") + kPool + R"(","owner":")" + kProgramText +
          R"(","lamports":2000000,"data":")" + data + R"("},{"address":")" + kMint +
          R"(","owner":")" + kForeign + R"(","lamports":2000000,"data":")" + data + R"("}])");

  auto owned = rpc_get_program_account(client_, key(kPool), key(kProgramText), "confirmed");
  ASSERT_TRUE(owned && *owned);
  EXPECT_EQ((*owned)->data.size(), 8u);
  EXPECT_EQ(node_.last_request(),
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"getAccountInfo","params":[")") +
                kPool + R"(",{"encoding":"base64","commitment":"confirmed"}]})");

  auto foreign = rpc_get_program_account(client_, key(kMint), key(kProgramText), std::nullopt);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), Error::InvalidAccountData);
  // Under the owner's own id the same account reads.
  EXPECT_TRUE(rpc_get_program_account(client_, key(kMint), key(kForeign), std::nullopt));

  auto absent = rpc_get_program_account(client_, key(kOwner), key(kProgramText), std::nullopt);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  node_.admin("faults", R"({"method":"getAccountInfo","count":3,"status":503,"body":"busy"})");
  auto down = rpc_get_program_account(client_, key(kPool), key(kProgramText), std::nullopt);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), Error::ServerError);
}

TEST(ReadFailureError, NetworkFailuresSurviveTheStepsError) {
  struct Case {
    Error read, step, want;
  };
  const Case cases[] = {
      {Error::CurlFailed, Error::InvalidArgument, Error::CurlFailed},
      {Error::RateLimited, Error::InvalidArgument, Error::RateLimited},
      {Error::ServerError, Error::CommandFailed, Error::ServerError},
      {Error::Timeout, Error::InvalidArgument, Error::Timeout},
      // A step that already names a network failure keeps its own name.
      {Error::CurlFailed, Error::RpcError, Error::RpcError},
      // Everything else is the step's.
      {Error::NoResult, Error::InvalidArgument, Error::InvalidArgument},
      {Error::ParseError, Error::RpcError, Error::RpcError},
      {Error::InvalidAccountData, Error::InvalidArgument, Error::InvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(error_name(c.read)) + " at " + std::string(error_name(c.step)));
    EXPECT_EQ(read_failure_error(c.read, c.step), c.want);
  }
}

TEST_F(ChainTest, ProgramAccountsWithFilters) {
  std::vector<uint8_t> pool = {'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P', 1, 2};
  std::vector<uint8_t> other = {'F', 'A', 'R', 'M', 'S', 'W', 'A', 'P', 1, 2};
  preload(std::string(R"([{"address":")") + kPool + R"(","owner":")" + kProgramText +
          R"(","lamports":1000000,"data":")" + base64_encode(pool) + R"("},{"address":")" + kOwner +
          R"(","owner":")" + kProgramText + R"(","lamports":1000000,"data":")" +
          base64_encode(other) + R"("}])");
  const uint8_t magic[] = {'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P'};
  AccountFilter filters[] = {AccountFilter::data_size(10), AccountFilter::memcmp(0, magic)};
  auto got = rpc_get_program_accounts(client_, key(kProgramText), filters);
  ASSERT_TRUE(got);
  EXPECT_EQ(
      node_.last_request(),
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":[")") +
          kProgramText +
          R"(",{"encoding":"base64","filters":[{"dataSize":10},{"memcmp":{"offset":0,"bytes":")" +
          base58_encode(magic) + R"("}}]}]})");
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].pubkey, key(kPool));
  EXPECT_EQ((*got)[0].data, pool);

  auto all = rpc_get_program_accounts(client_, key(kProgramText), std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(node_.last_request(),
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":[")") +
                kProgramText + R"(",{"encoding":"base64"}]})");

  auto none =
      rpc_get_program_accounts(client_, key(kProgramText), std::span<const AccountFilter>{});
  ASSERT_TRUE(none);
  EXPECT_NE(node_.last_request().find(R"("filters":[])"), std::string::npos);

  const uint8_t zeros[4] = {};
  AccountFilter z[] = {AccountFilter::memcmp(3, zeros)};
  ASSERT_TRUE(rpc_get_program_accounts(client_, key(kProgramText), z));
  EXPECT_NE(node_.last_request().find(R"({"memcmp":{"offset":3,"bytes":"1111"}})"),
            std::string::npos);
}

// A listing read while it arrives: the slice it asks for, and a retry that starts the listing
// over, so that the rows of a failed attempt (here a 503 whose body is a listing) never reach
// the caller.
TEST_F(ChainTest, StreamedListingSliceAndRetries) {
  const std::vector<uint8_t> pool = {'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P', 1, 2};
  preload(std::string(R"([{"address":")") + kPool + R"(","owner":")" + kProgramText +
          R"(","lamports":1000000,"data":")" + base64_encode(pool) + R"("}])");
  const uint8_t magic[] = {'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P'};
  const AccountFilter filters[] = {AccountFilter::memcmp(0, magic)};

  const auto rows = [&](std::optional<DataSlice> slice) {
    return rpc_collect_program_accounts<ProgramAccount>(
        client_, key(kProgramText), ProgramAccountsQuery{filters, slice},
        [](const ProgramAccountView& v) -> std::optional<ProgramAccount> {
          ProgramAccount a;
          a.pubkey = v.pubkey;
          a.data.assign(v.data.begin(), v.data.end());
          return a;
        });
  };
  auto sliced = rows(DataSlice{2, 5});
  ASSERT_TRUE(sliced) << error_name(sliced.error());
  EXPECT_EQ(node_.last_request(),
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":[")") +
                kProgramText +
                R"(",{"encoding":"base64","filters":[{"memcmp":{"offset":0,"bytes":")" +
                base58_encode(magic) + R"("}}],"dataSlice":{"offset":2,"length":5}}]})");
  ASSERT_EQ(sliced->size(), 1u);
  EXPECT_EQ((*sliced)[0].data, std::vector<uint8_t>(pool.begin() + 2, pool.begin() + 7));
  auto past_the_end = rows(DataSlice{8, 100});
  ASSERT_TRUE(past_the_end);
  EXPECT_EQ((*past_the_end)[0].data, std::vector<uint8_t>({1, 2}));

  const Json stale_listing = {{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"result",
                               {{{"pubkey", kOwner},
                                 {"account",
                                  {{"data", {base64_encode(pool), "base64"}},
                                   {"executable", false},
                                   {"lamports", 1},
                                   {"owner", kProgramText},
                                   {"rentEpoch", 0}}}}}}};
  for (int status : {503, 429}) {
    SCOPED_TRACE(status);
    const Json fault = {{"method", "getProgramAccounts"},
                        {"count", 2},
                        {"status", status},
                        {"body", stale_listing.dump()}};
    node_.admin("faults", fault.dump());
    auto got = rows(std::nullopt);
    ASSERT_TRUE(got) << error_name(got.error());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].pubkey, key(kPool));
    EXPECT_EQ((*got)[0].data, pool);
  }
}

TEST_F(ChainTest, NumbersBalanceAndSlot) {
  node_.admin("airdrop", std::string(R"({"address":")") + kOwner + R"(","lamports":1234567})");
  struct Case {
    const char* name;
    std::function<Result<uint64_t>()> call;
    std::string request;
    std::optional<uint64_t> want;  // nothing: only checked to be positive
  };
  std::string head = R"({"jsonrpc":"2.0","id":1,"method":)";
  std::vector<Case> cases = {
      {"rent", [&] { return rpc_get_min_rent_exemption(client_, 165); },
       head + R"("getMinimumBalanceForRentExemption","params":[165]})", std::nullopt},
      {"balance", [&] { return rpc_get_balance(client_, key(kOwner), "confirmed"); },
       head + R"("getBalance","params":[")" + kOwner + R"(",{"commitment":"confirmed"}]})",
       1234567},
      {"balance default", [&] { return rpc_get_balance_default(client_, key(kOwner)); },
       head + R"("getBalance","params":[")" + kOwner + R"("]})", 1234567},
      {"slot", [&] { return rpc_get_slot(client_); },
       head + R"("getSlot","params":[{"commitment":"confirmed"}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.call();
    ASSERT_TRUE(got) << error_name(got.error());
    if (c.want)
      EXPECT_EQ(*got, *c.want);
    else
      EXPECT_GT(*got, 0u);
    EXPECT_EQ(node_.last_request(), c.request);
  }
}

// SPL token account (165 bytes): mint, owner, amount at 64, state 1 at 108.
std::string token_account(const char* address, const char* mint, const char* owner,
                          uint64_t amount) {
  std::vector<uint8_t> d(165, 0);
  auto m = key(mint), o = key(owner);
  std::copy(m.bytes.begin(), m.bytes.end(), d.begin());
  std::copy(o.bytes.begin(), o.bytes.end(), d.begin() + 32);
  for (int i = 0; i < 8; ++i) d[64 + i] = uint8_t(amount >> (8 * i));
  d[108] = 1;
  return std::string(R"({"address":")") + address + R"(","owner":")" + kToken +
         R"(","lamports":2039280,"data":")" + base64_encode(d) + R"("})";
}

// SPL mint (82 bytes): decimals at 44, initialised flag at 45.
std::string mint_account(const char* address, uint8_t decimals) {
  std::vector<uint8_t> d(82, 0);
  d[44] = decimals;
  d[45] = 1;
  return std::string(R"({"address":")") + address + R"(","owner":")" + kToken +
         R"(","lamports":1461600,"data":")" + base64_encode(d) + R"("})";
}

TEST_F(ChainTest, TokenAccountsAndAmount) {
  preload("[" + mint_account(kMint, 9) + "," + token_account(kPool, kMint, kOwner, 5000000000ull) +
          "]");
  TokenAccountFilter by_program{TokenAccountFilter::kProgramId, key(kToken)};
  auto got = rpc_get_token_accounts_by_owner(client_, key(kOwner), by_program);
  ASSERT_TRUE(got) << error_name(got.error());
  EXPECT_EQ(
      node_.last_request(),
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"getTokenAccountsByOwner","params":[")") +
          kOwner + R"(",{"programId":")" + kToken +
          R"("},{"encoding":"jsonParsed","commitment":"confirmed"}]})");
  ASSERT_EQ(got->size(), 1u);
  const auto& e = (*got)[0];
  EXPECT_EQ(e.amount, 5000000000ull);
  EXPECT_EQ(e.address, key(kPool));
  EXPECT_EQ(e.mint, key(kMint));
  EXPECT_EQ(e.owner, key(kOwner));
  EXPECT_EQ(e.decimals, 9);

  TokenAccountFilter by_mint{TokenAccountFilter::kMint, key(kMint)};
  ASSERT_TRUE(rpc_get_token_accounts_by_owner(client_, key(kOwner), by_mint));
  EXPECT_NE(node_.last_request().find(std::string(R"({"mint":")") + kMint + "\"}"),
            std::string::npos);

  EXPECT_EQ(fetch_token_account_amount(client_, key(kPool)), 5000000000ull);
  EXPECT_EQ(fetch_token_account_amount(client_, key(kOwner)), std::nullopt);  // absent
}

// The amount is the u64 at bytes 64..71; shorter data holds none.
TEST(TokenAccountAmount, ReadsTheAmountOfLongEnoughData) {
  std::vector<uint8_t> data(72, 0);
  data[64] = 0x01;
  data[71] = 0x80;
  EXPECT_EQ(token_account_amount(data), 0x8000'0000'0000'0001ull);
  data.push_back(0xFF);  // a longer account (an extension) keeps the same amount
  EXPECT_EQ(token_account_amount(data), 0x8000'0000'0000'0001ull);
  data.resize(71);
  EXPECT_EQ(token_account_amount(data), std::nullopt);
  EXPECT_EQ(token_account_amount({}), std::nullopt);
}

TEST_F(ChainTest, SignaturesForAddress) {
  auto sig = *json_parse(node_.admin(
      "airdrop", std::string(R"({"address":")") + kOwner + R"(","lamports":1000000000})"));
  auto got = rpc_get_signatures_for_address(client_, key(kOwner), 10);
  ASSERT_TRUE(got);
  EXPECT_EQ(
      node_.last_request(),
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"getSignaturesForAddress","params":[")") +
          kOwner + R"(",{"limit":10}]})");
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].signature, sig["signature"].get<std::string>());
  EXPECT_FALSE((*got)[0].failed);
  EXPECT_GT((*got)[0].block_time, 0);
}

// What each signature entry becomes, and the reply shapes that are refused.
TEST_F(ChainTest, SignatureEntriesAndBadReplies) {
  const std::string long_sig(100, 'S');
  nlohmann::json result = nlohmann::json::array(
      {{{"signature", "a"}, {"slot", 5}, {"blockTime", 1700000000}},
       {{"signature", "b"}, {"slot", 6}, {"blockTime", "1700000001"}, {"err", nullptr}},
       {{"signature", long_sig}, {"slot", true}, {"err", {{"InstructionError", {0, "x"}}}}},
       "not an object",
       {{"signature", 7}, {"blockTime", 1.5}, {"err", 0}}});
  node_.admin("faults",
              nlohmann::json{{"method", "getSignaturesForAddress"}, {"result", result}}.dump());
  auto got = rpc_get_signatures_for_address(client_, key(kOwner), 20);
  ASSERT_TRUE(got) << error_name(got.error());
  ASSERT_EQ(got->size(), 4u);
  const auto& e = *got;
  EXPECT_EQ(e[0].signature, "a");
  EXPECT_EQ(e[0].slot, 5u);
  EXPECT_EQ(e[0].block_time, 1700000000);
  EXPECT_FALSE(e[0].failed);  // no "err"
  EXPECT_EQ(e[1].slot, 6u);
  EXPECT_EQ(e[1].block_time, 1700000001);
  EXPECT_FALSE(e[1].failed);  // "err": null
  EXPECT_EQ(e[2].signature, std::string(88, 'S'));
  EXPECT_EQ(e[2].slot, 0u);
  EXPECT_TRUE(e[2].failed);
  EXPECT_EQ(e[3].signature, "");
  EXPECT_EQ(e[3].block_time, 0);
  EXPECT_TRUE(e[3].failed);  // any value but null

  node_.admin("faults", R"({"method":"getSignaturesForAddress","result":{"value":[]}})");
  EXPECT_EQ(rpc_get_signatures_for_address(client_, key(kOwner), 20).error(), Error::ParseError);
  node_.admin("faults", R"({"method":"getSignaturesForAddress","status":200,)"
                        R"("body":"{\"jsonrpc\":\"2.0\",\"id\":1}"})");
  EXPECT_EQ(rpc_get_signatures_for_address(client_, key(kOwner), 20).error(), Error::NoResult);
}

// What a recorded transaction moved for one account: its balance after less its balance before,
// from the reply's lists in key order; nothing while the node has no such transaction; a reply
// without the lists, or without the account among the keys, is refused.
TEST_F(ChainTest, TransactionSolChange) {
  Signature signature{};
  signature.bytes.fill(7);
  const nlohmann::json keys = {kProgramText, kOwner};
  const auto reply = [&](nlohmann::json pre, nlohmann::json post, nlohmann::json account_keys) {
    return nlohmann::json{
        {"slot", 9},
        {"meta", {{"err", nullptr}, {"preBalances", pre}, {"postBalances", post}}},
        {"transaction", {{"message", {{"accountKeys", account_keys}}}}}};
  };
  struct Case {
    const char* name;
    nlohmann::json result;
    Result<std::optional<int64_t>> want;
  };
  const std::vector<Case> cases = {
      {"a loss", reply({1, 1'000'000}, {1, 400'000}, keys), std::optional<int64_t>(-600'000)},
      {"a gain", reply({1, 5}, {1, 25}, keys), std::optional<int64_t>(20)},
      {"not recorded (yet)", nullptr, std::optional<int64_t>()},
      {"the account is not a key", reply({1}, {1}, {kProgramText}), fail(Error::BadResponse)},
      {"a list too short", reply({1}, {1, 2}, keys), fail(Error::BadResponse)},
      {"no meta", nlohmann::json{{"slot", 9}}, fail(Error::BadResponse)},
      {"a balance that is no number", reply({1, "x"}, {1, 2}, keys), fail(Error::BadResponse)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.admin("faults",
                nlohmann::json{{"method", "getTransaction"}, {"result", c.result}}.dump());
    const auto got = rpc_get_transaction_sol_change(client_, signature, key(kOwner));
    EXPECT_EQ(
        node_.last_request(),
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"getTransaction","params":[")") +
            to_base58(signature) +
            R"(",{"encoding":"json","commitment":"confirmed","maxSupportedTransactionVersion":0}]})");
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
  }
}

// Replies a real node does not give, scripted through the node's faults.
TEST_F(ChainTest, ErrorRepliesAndBadShapes) {
  struct Case {
    const char* name;
    std::string fault;
    Error want;
  };
  std::vector<Case> cases = {
      {"rpc error object", R"({"method":"getSlot","rpcError":{"code":-32000,"message":"x"}})",
       Error::NoResult},
      // Replies that are not JSON-RPC at all: no node answered, a failure of the network kind.
      {"html page", R"({"method":"getSlot","status":404,"body":"<html></html>"})",
       Error::HttpError},
      {"refused key with a JSON-RPC body",
       R"({"method":"getSlot","status":401,)"
       R"("body":"{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32001},\"id\":1}"})",
       Error::HttpError},
      {"html page with 200", R"({"method":"getSlot","status":200,"body":"<html></html>"})",
       Error::RpcError},
      {"empty body", R"({"method":"getSlot","status":200,"body":""})", Error::RpcError},
      {"text", R"({"method":"getSlot","status":200,"body":"not json"})", Error::RpcError},
      {"server error", R"({"method":"getSlot","count":3,"status":503,"body":"busy"})",
       Error::ServerError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.admin("faults", c.fault);
    EXPECT_EQ(rpc_get_slot(client_).error(), c.want);
  }
}

// An owner's token accounts are judged member by member: a member that does not decode skips the
// element before the members after it are looked at; a member of the wrong shape fails the call.
TEST_F(ChainTest, TokenAccountMembersAreJudgedInOrder) {
  const std::string good =
      std::string(R"({"pubkey":")") + kPool + R"(","account":{"data":{"parsed":{"info":{"mint":")" +
      kMint + R"(","owner":")" + kOwner + R"(","tokenAmount":{"amount":"5","decimals":6}}}}}})";
  const auto element = [](const std::string& pubkey, const std::string& amount,
                          const std::string& decimals,
                          const std::string& mint = "\"" + std::string(kMint) + "\"") {
    return R"({"pubkey":)" + pubkey + R"(,"account":{"data":{"parsed":{"info":{"mint":)" + mint +
           R"(,"owner":")" + kOwner + R"(","tokenAmount":{"amount":)" + amount + R"(,"decimals":)" +
           decimals + "}}}}}}";
  };
  struct Case {
    const char* name;
    std::string bad;  // an element put between two good ones
    Result<size_t> want;
  };
  const std::string pool = std::string("\"") + kPool + "\"";
  const std::vector<Case> cases = {
      {"amount not decimal", element(pool, R"("x")", "6"), size_t{2}},
      {"amount not decimal, then decimals a string", element(pool, R"("x")", R"("6")"), size_t{2}},
      {"decimals a string", element(pool, R"("5")", R"("6")"), fail(Error::BadResponse)},
      {"address undecodable, then mint not a string", element(R"("0OIl")", R"("5")", "6", "7"),
       size_t{2}},
      {"mint not a string", element(pool, R"("5")", "6", "7"), fail(Error::BadResponse)},
      {"amount a number", element(pool, "5", "6"), fail(Error::BadResponse)},
      {"no parsed info", R"({"pubkey":"x","account":{"data":{}}})", fail(Error::BadResponse)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"result":{"value":[)" + good + "," + c.bad + "," + good + "]}}";
    nlohmann::json fault = {{"method", "getTokenAccountsByOwner"}, {"status", 200}, {"body", body}};
    node_.admin("faults", fault.dump());
    auto got = rpc_get_token_accounts_by_owner(
        client_, key(kOwner), TokenAccountFilter{TokenAccountFilter::kProgramId, key(kToken)});
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.want.error());
    } else {
      ASSERT_TRUE(got) << error_name(got.error());
      EXPECT_EQ(got->size(), *c.want);
    }
  }
}

// An account's "data" as a damaged node might give it, in a single read and in a listing: text
// that is not base64 is BadResponse (a network failure) as null or a bare string is, never an
// account that is passed over; good data reads.
TEST_F(ChainTest, AccountDataThatDoesNotDecodeIsABadResponse) {
  struct Case {
    const char* name;
    nlohmann::json data;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"base64", nlohmann::json::array({"UE9PTA==", "base64"}), true},
      {"not base64", nlohmann::json::array({"@@@@", "base64"}), false},
      {"a length that is no multiple of four", nlohmann::json::array({"UE9PTA=", "base64"}), false},
      {"null", nullptr, false},
      {"a bare string", "UE9PTA==", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json account = {{"data", c.data},        {"executable", false}, {"lamports", 1},
                                    {"owner", kProgramText}, {"rentEpoch", 0},      {"space", 4}};
    const nlohmann::json single = {{"jsonrpc", "2.0"},
                                   {"id", 1},
                                   {"result", {{"context", {{"slot", 1}}}, {"value", account}}}};
    node_.admin(
        "faults",
        nlohmann::json{{"method", "getAccountInfo"}, {"status", 200}, {"body", single.dump()}}
            .dump());
    const auto info = rpc_get_account_info(client_, key(kPool), std::nullopt);
    const nlohmann::json listing = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"result", nlohmann::json::array({{{"account", account}, {"pubkey", kPool}}})}};
    node_.admin(
        "faults",
        nlohmann::json{{"method", "getProgramAccounts"}, {"status", 200}, {"body", listing.dump()}}
            .dump());
    const auto listed = rpc_get_program_accounts(client_, key(kProgramText), std::nullopt);
    if (c.reads) {
      ASSERT_TRUE(info && *info) << error_name(info.error());
      EXPECT_EQ((*info)->data, (std::vector<uint8_t>{'P', 'O', 'O', 'L'}));
      ASSERT_TRUE(listed) << error_name(listed.error());
      ASSERT_EQ(listed->size(), 1u);
      EXPECT_EQ((*listed)[0].data, (std::vector<uint8_t>{'P', 'O', 'O', 'L'}));
      continue;
    }
    ASSERT_FALSE(info);
    EXPECT_EQ(error_name(info.error()), "BadResponse");
    ASSERT_FALSE(listed);
    EXPECT_EQ(error_name(listed.error()), "BadResponse");
    EXPECT_TRUE(is_network_error(listed.error()));
  }
}

}  // namespace
}  // namespace vmr
