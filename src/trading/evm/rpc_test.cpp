// The JSON-RPC client: the value finder, quantities, ABI words and request bodies as tables; then
// the composite calls against the product-service stand-in, with replies a node would send and
// ones it never sends (an empty body, an HTML page, a lost reply, a numeric result).
#include "trading/evm/rpc.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/clock.hpp"
#include "core/hex.hpp"
#include "support/captured_stderr.hpp"
#include "support/service_stand_in.hpp"
#include "support/text_forms.hpp"

namespace vmr::evm {
namespace {

using testing::CapturedStderr;
using testing::ScriptedReply;
using testing::ServiceStandIn;

// The finder works on any text, whole or cut, and returns the raw characters of the value. A
// string comes back without its outer quotes and with its escapes undecoded, and an object or
// array with its brackets. A cut value gives what is there, so callers that need a complete reply
// must check that separately.
TEST(JsonFindValue, FindsTheFirstMemberOfAnyDepth) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view key;
    std::optional<std::string_view> value;
  };
  // A name counts as a key only as a whole quoted string with a colon after it, blanks allowed
  // between. In {"a":"result","result":"0x2"} the first "result" is followed by a comma and is
  // passed over, so the answer is 0x2. Brackets inside strings do not count towards nesting: the
  // "}{" in the object case leaves the depth as it was.
  const Case cases[] = {
      {"string", R"({"jsonrpc":"2.0","id":1,"result":"0x1a"})", "result", "0x1a"},
      {"escapes kept", R"({"message":"say \"no\" \\ ok"})", "message", R"(say \"no\" \\ ok)"},
      {"nested error message",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})", "message",
       "nonce too low"},
      {"object with brackets in strings", R"({"result":{"a":"}{","b":{"c":1}},"x":2})", "result",
       R"({"a":"}{","b":{"c":1}})"},
      {"array", R"({"launches":[{"n":"]"},[1,2]], "more":1})", "launches", R"([{"n":"]"},[1,2]])"},
      {"number up to a comma", R"({"result":26,"id":1})", "result", "26"},
      {"number up to a brace", R"({"result":-7})", "result", "-7"},
      {"number up to a space", "{\"result\": 12 }", "result", "12"},
      {"number to the end", R"({"result":12)", "result", "12"},
      {"literals", R"({"result":null})", "result", "null"},
      {"true", R"({"ok" : true})", "ok", "true"},
      {"false with blanks and line ends", "{\"ok\"\r\n\t:\n false}", "ok", "false"},
      {"key only as a value", R"({"a":"result","b":"x"})", "result", std::nullopt},
      {"key as a value, then as a member", R"({"a":"result","result":"0x2"})", "result", "0x2"},
      {"escaped quote is no key", R"({"a":"\"result\":1","result":"0x3"})", "result", "0x3"},
      {"a longer name is no match", R"({"results":"x","result":"y"})", "result", "y"},
      {"first match wins, whatever its depth", R"({"a":{"status":"0x0"},"status":"0x1"})", "status",
       "0x0"},
      {"missing", R"({"id":1})", "result", std::nullopt},
      {"value at the end of the text", R"({"result":)", "result", std::nullopt},
      {"unterminated string", R"({"result":"0xab)", "result", "0xab"},
      {"unbalanced object", R"({"result":{"a":1)", "result", R"({"a":1)"},
      {"empty text", "", "result", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so "not found" and "found but different" fail alike, and a nullopt
    // row passes only when no value is returned.
    EXPECT_EQ(json_find_value(c.text, c.key), c.value);
  }
}

// A quantity is "0x" and hexadecimal digits in the result of a whole JSON-RPC object, and nothing
// else: never a result inside an error, a cut reply, an empty or un-prefixed text, or one of two
// results.
TEST(EvmParseQuantity, HexStringsOnly) {
  struct Case {
    std::string_view body;
    std::optional<uint64_t> value;
  };
  // The limit is on the value, not on the number of digits: leading zeros beyond sixteen digits
  // still give 1, while a 1 followed by sixteen zeros is 2^64 and is refused instead of wrapping
  // to 0. An "error" member voids the result beside it unless it is null. Unlike json_find_value,
  // which takes a match at any depth and from cut text, the result must stand at the top level of
  // a complete object.
  const Case cases[] = {
      {R"({"result":"0x"})", std::nullopt},  // no digit
      {R"({"result":"0x0"})", 0},
      {R"({"jsonrpc":"2.0","id":1,"result":"0x1a"})", 26},
      {R"({"result":"0x1a"})", 26},
      {R"({"result":"0x1A"})", 26},
      {R"({"result":"0xffffffffffffffff"})", UINT64_MAX},
      {R"({"result":"0x0000000000000000001"})", 1},
      {R"({"result":"0x10000000000000000"})", std::nullopt},  // 65 bits
      {R"({"result":"0X1a"})", std::nullopt},
      {R"({"result":"0x1g"})", std::nullopt},
      {R"({"result":26})", std::nullopt},  // a number is no hexadecimal quantity
      {R"({"result":null})", std::nullopt},
      {R"({"error":{"message":"rate limited"}})", std::nullopt},
      {"", std::nullopt},
      {"<html>502 Bad Gateway</html>", std::nullopt},
      {R"({"error":{"code":3,"message":"execution reverted","data":{"result":"0x5"}}})",
       std::nullopt},
      {R"({"result":"0x5","error":{"code":-32000,"message":"nonce too low"}})", std::nullopt},
      {R"({"result":"0x5","error":null})", 5},
      {R"({"result":"0x1)", std::nullopt},  // cut
      {R"({"result":"0x1"} {"result":"0x2"})", std::nullopt},
      {R"({"result":""})", std::nullopt},
      {R"({"result":"10"})", std::nullopt},
      {R"({"result":"0x1","result":"0x5"})", std::nullopt},
      {R"({"data":{"result":"0x5"}})", std::nullopt},
      {R"(["result","0x5"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(evm_parse_quantity(c.body), c.value);
  }
}

TEST(AbiWordU128, LowHalfOfEachWord) {
  // word 0: 5; word 1: a high half that is ignored and 0x...ff in the low half; word 2: bad digit.
  const std::string words = std::string(63, '0') + "5" + std::string(32, 'f') +
                            std::string(28, '0') + "00ff" + std::string(63, '0') + "z";
  // Word i starts at digit 64 * i, and the text has no "0x" in front. The value is the last 32 of
  // those 64 digits, so word 0 is read from digits 32 to 63.
  EXPECT_EQ(abi_word_u128(words, 0), u128{5});
  // The 32 f digits of the high half are dropped without an error, so this function cannot tell a
  // caller that a word was too large for 128 bits.
  EXPECT_EQ(abi_word_u128(words, 1), u128{0xff});
  // One bad digit makes the whole word 0; the 63 good digits before it give no partial value. A
  // caller therefore sees the same 0 for a malformed word as for a real zero.
  EXPECT_EQ(abi_word_u128(words, 2), u128{0});
  // The text holds three words, 192 digits, so word 3 would begin just past its end. It reads as 0
  // and not as an error.
  EXPECT_EQ(abi_word_u128(words, 3), u128{0});  // past the end
  const std::string max = std::string(32, '0') + std::string(32, 'F');
  // Thirty-two F digits fill all 128 bits, and capitals are read like small letters.
  EXPECT_EQ(abi_word_u128(max, 0), ~u128{0});
}

// The bodies are compared character by character, so a change in member order or spacing fails
// here even if the JSON means the same. Other tests use these builders for their expected
// requests, which makes this the place where the texts themselves are pinned.
TEST(EvmRequestBodies, ExactTexts) {
  EXPECT_EQ(evm_raw_tx_body("0x02ab"),
            R"({"jsonrpc":"2.0","id":1,"method":"eth_sendRawTransaction","params":["0x02ab"]})");
  EXPECT_EQ(
      evm_call_body("0x00000000000000000000000000000000000000aa", "0x7437cf97"),
      R"({"jsonrpc":"2.0","id":1,"method":"eth_call","params":[{"to":"0x00000000000000000000000000000000000000aa","data":"0x7437cf97"},"latest"]})");
  // The third argument adds a "from" member ahead of "to". Without it, as in the call above, the
  // member is left out altogether and not sent empty.
  EXPECT_EQ(
      evm_call_body("0xbb", "0x01", "0xcc"),
      R"({"jsonrpc":"2.0","id":1,"method":"eth_call","params":[{"from":"0xcc","to":"0xbb","data":"0x01"},"latest"]})");
}

// ---- against the stand-in --------------------------------------------------------------------

class EvmRpcService : public ::testing::Test {
 protected:
  // The receipt polls' waits, counted and not waited.
  const Seams seams_{.sleeper = [this](uint64_t ms) { slept_ms_ += ms; }};
  static std::string url() { return ServiceStandIn::instance().url() + "/rh"; }
  // Scripts one reply for the next `count` requests. Replies are used up in the order they were
  // scripted, so a test scripts each one before the call that will ask for it.
  static void reply(std::string body, int count = 1) {
    ServiceStandIn::instance().script(
        ScriptedReply{.method = "POST", .path = "/rh", .body = std::move(body), .count = count});
  }
  // Grows with every wait that goes through seams_. Each test gets a new fixture and starts from
  // 0, but within one test the sum runs on across all its cases.
  uint64_t slept_ms_ = 0;
};

constexpr char kKeyHex[] = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";

// A fixed key keeps the signed bytes the same from run to run, so a test can sign a transaction
// itself and expect the client to send exactly those bytes.
std::array<uint8_t, 32> test_key() { return testing::hex_bytes<32>(kKeyHex); }

TEST_F(EvmRpcService, PostTimesTheRequestAndSendsTheBodyAsJson) {
  reply(R"({"jsonrpc":"2.0","id":1,"result":"0x5"})");
  const EvmRpcReply r = evm_rpc_post(Settings(), url(), R"({"x":1})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":1,"result":"0x5"})");
  const auto requests = ServiceStandIn::instance().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"x":1})");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // A dropped connection is a failed run: an empty body, not ok.
  ServiceStandIn::instance().script(ScriptedReply{.method = "POST", .path = "/rh", .drop = true});
  const EvmRpcReply lost = evm_rpc_post(Settings(), url(), "{}");
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(lost.body, "");
}

TEST_F(EvmRpcService, GasPriceAndNonce) {
  reply(R"({"jsonrpc":"2.0","id":1,"result":"0x3b9aca00"})");
  // 0x3b9aca00 is 1,000,000,000.
  EXPECT_EQ(evm_gas_price(Settings(), url()), 1000000000u);
  reply(R"({"jsonrpc":"2.0","id":1,"result":"0x7"})");
  EXPECT_EQ(evm_pending_nonce(Settings(), url(), "0x70997970c51812dc3a010c7d01b50e0d17dc79c8"), 7u);
  // Taken before the loop below adds its own requests, which is why exactly two are expected.
  const auto requests = ServiceStandIn::instance().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":1,"method":"eth_gasPrice","params":[]})");
  EXPECT_EQ(
      requests[1].body,
      R"({"jsonrpc":"2.0","id":1,"method":"eth_getTransactionCount","params":["0x70997970c51812dc3a010c7d01b50e0d17dc79c8","pending"]})");
  // No reply here contains a whole, well-formed quantity, and each must end as RpcFailed. A gas
  // price taken from a result nested in an error, or from a cut reply, would otherwise go into a
  // signed transaction.
  for (const char* body :
       {"", "<html>rate limited</html>", R"({"result":5})", R"({"result":"0X5"})",
        R"({"error":{"code":3,"message":"execution reverted","data":{"result":"0x5"}}})",
        R"({"result":"0x1)", R"({"result":""})", R"({"result":"10"})"}) {
    SCOPED_TRACE(body);
    reply(body);
    EXPECT_EQ(evm_gas_price(Settings(), url()).error(), Error::RpcFailed);
  }
}

TEST_F(EvmRpcService, EstimateGasPrintsTheRevertReason) {
  reply(R"({"jsonrpc":"2.0","id":1,"result":"0x5208"})");
  // 0x5208 is 21000. The estimate comes back as the node gave it, with no margin added.
  EXPECT_EQ(evm_estimate_gas(Settings(), url(), "0xaa", "0xbb", "0x01"), 21000u);
  EXPECT_EQ(
      ServiceStandIn::instance().requests().at(0).body,
      R"({"jsonrpc":"2.0","id":1,"method":"eth_estimateGas","params":[{"from":"0xaa","to":"0xbb","data":"0x01"}]})");
  struct Case {
    std::string body;
    std::string printed;
  };
  // The reason printed is the node's decoded message, made fit for one terminal line: the 250 x
  // characters are cut to 200, and an escaped control byte or line end becomes "?". Without that,
  // the "\n" row could put a forged "sent: 1" line on the screen. When no message can be read, a
  // fixed text stands in. The raw control byte sits in an ordinary literal because a raw string
  // would keep the backslash as text.
  const Case cases[] = {
      {R"({"error":{"code":3,"message":"execution reverted: no allowance"}})",
       "      revert: execution reverted: no allowance\n"},
      {R"({"error":{"message":")" + std::string(250, 'x') + R"("}})",
       "      revert: " + std::string(200, 'x') + "\n"},
      // A control byte comes escaped in JSON; a raw one makes no JSON at all.
      {R"({"error":{"message":"bad \u001b[2J"}})", "      revert: bad ?[2J\n"},
      {R"({"error":{"message":"bad\nsent: 1"}})", "      revert: bad?sent: 1\n"},
      {R"({"error":{"message":"bad )"
       "\x1b"
       R"([2J"}})",
       "      revert: estimate failed\n"},
      {"", "      revert: estimate failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    reply(c.body);
    // Created anew in each round, after the reply is scripted, so the text compared below comes
    // from this one estimate.
    CapturedStderr err;
    EXPECT_EQ(evm_estimate_gas(Settings(), url(), "0xaa", "0xbb", "0x01").error(),
              Error::EstimateReverted);
    EXPECT_EQ(err.text, c.printed);
  }
}

TEST_F(EvmRpcService, TokenDecimalsFromTheFirstWordOrNone) {
  const VpId id{1, 2, 3};
  struct Case {
    std::string body;
    std::optional<uint8_t> decimals;
  };
  // Decimals are the last byte of the first 64-digit word: 62 zeros and "12" make 0x12, which is
  // 18. A second word after it is ignored, but a first word of 63 digits gives no value. None must
  // stay distinct from 0, since a token may really have 0 decimals.
  const Case cases[] = {
      {R"({"result":"0x)" + std::string(62, '0') + R"(12"})", 18},
      {R"({"result":"0x)" + std::string(62, '0') + "06" + std::string(64, '0') + R"("})", 6},
      {R"({"result":"0x)" + std::string(61, '0') + R"(6"})", std::nullopt},  // 63 digits
      {R"({"result":"0x)" + std::string(62, '0') + R"(0g"})", std::nullopt},
      {R"({"error":{"message":"execution reverted"}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    reply(c.body);
    EXPECT_EQ(launchpad_token_decimals(Settings(), url(), "0xee", id), c.decimals);
  }
  // After the first four bytes, the id fills one 32-byte word from the left: the six digits 010203
  // and 58 zeros make 64.
  EXPECT_EQ(ServiceStandIn::instance().requests().at(0).body,
            evm_call_body("0xee", "0xdd41bbe7010203" + std::string(58, '0')));
}

// A node's reply to the send, then its receipt polls.
TEST_F(EvmRpcService, ContractCallOutcomes) {
  const std::array<uint8_t, 4> data = {1, 2, 3, 4};
  // A gas price of 5 has to match the 10 given to make_transaction below: the client doubles the
  // price to get the maximum fee. If that factor changes, the expected hash and signed bytes
  // change with it.
  const ContractCall call{
      .to = EvmAddress{}, .call_data = data, .nonce = 3, .gas_price = 5, .gas_limit = 600000};
  const auto key = test_key();
  // The hash is the Keccak-256 of the signed bytes, which the node is sent.
  EvmTransaction tx = make_transaction(3, 0, 10, 600000, EvmAddress{}, 0);
  tx.set_call_data(data);
  SignedTransaction signed_tx;
  // rh_sign returns 0 when it fails. Stopping here keeps every case below from being judged
  // against the hash of an unsigned transaction.
  ASSERT_GT(rh_sign(tx, key, signed_tx), 0u);
  const std::string hash = evm_tx_hash(signed_tx.span());
  const std::string accepted = R"({"result":")" + hash + R"("})";
  // Receipts count only when they name the transaction's own hash and the block they stand in.
  const auto placed = [&](std::string_view status, std::string_view of, std::string_view block) {
    // `block` is pasted in as ready JSON members, not as a value. That lets the rows below give
    // null, a malformed field or quite different members in its place.
    return R"({"result":{"logs":[],"status":")" + std::string(status) + R"(","transactionHash":")" +
           std::string(of) + R"(",)" + std::string(block) + "}}";
  };
  const std::string in_block =
      R"("blockHash":"0x)" + std::string(64, 'b') + R"(","blockNumber":"0x5")";
  const auto receipt = [&](std::string_view status, std::string_view of) {
    return placed(status, of, in_block);
  };
  // Receipts of the signed hash, with status 1, that stand in no block.
  const std::vector<std::string> outside_a_block = {
      placed("0x1", hash, R"("blockHash":null,"blockNumber":null)"),
      placed("0x1", hash, R"("blockHash":null,"blockNumber":"0x5")"),
      placed("0x1", hash, R"("blockHash":"0x)" + std::string(64, 'b') + R"(","blockNumber":null)"),
      placed("0x1", hash, R"("blockHash":"0x)" + std::string(64, '0') + R"(","blockNumber":"0x5")"),
      placed("0x1", hash, R"("blockHash":"0x)" + std::string(62, 'b') + R"(","blockNumber":"0x5")"),
      placed("0x1", hash, R"("blockHash":"0x)" + std::string(64, 'b') + R"(","blockNumber":"5")"),
      placed("0x1", hash, R"("pending":true)"),
  };
  const std::string receipt_ok = receipt("0x1", hash);
  const std::string receipt_reverted = receipt("0x0", hash);
  // A null result is how a node says it does not know the transaction or has no receipt yet. The
  // same reply therefore serves for a lookup by hash and for a receipt poll.
  const std::string no_receipt = R"({"result":null})";
  const std::string other_hash = "0x" + std::string(64, '1');
  const std::string receipt_of_another = receipt("0x1", other_hash);
  // The same hash as a node may write it, in capitals.
  std::string upper = hash;
  // Starts at 2 to leave the "0x" alone; only the digits are put in capitals.
  for (size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  const std::string foreign = R"({"result":"0xabc"})";
  const std::string nonce_too_low = R"({"error":{"code":-32000,"message":"nonce too low"}})";
  // A lookup by hash that finds the transaction still waiting for a block. That is enough to show
  // that the node holds it, but not that it landed.
  const std::string known = R"({"result":{"hash":")" + hash + R"(","blockNumber":null}})";
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    // An empty Result stands for success; a failed one holds the error expected.
    Result<void> outcome;
    std::string printed;  // "{hash}" stands for the transaction's hash
  };
  auto body = [](std::string text, int count = 1) {
    return ScriptedReply{.method = "POST", .path = "/rh", .body = std::move(text), .count = count};
  };
  const ScriptedReply dropped{.method = "POST", .path = "/rh", .drop = true};
  // Replies are listed in the order of the requests: the send, then after a refusal a lookup by
  // hash and, if that does not find it, a lookup of the receipt, then the polls. In the row known
  // only by its receipt, the reverted receipt is scripted twice, once for the lookup and once for
  // the first poll. TxRejected needs both lookups to answer null; an unreadable answer, or one
  // about another transaction, leaves the question open and the receipt is polled.
  std::vector<Case> cases = {
      {"accepted and landed", {body(accepted), body(receipt_ok)}, {}, ""},
      {"accepted under the hash in capitals",
       {body(R"({"result":")" + upper + R"("})"), body(receipt_ok)},
       {},
       ""},
      {"another hash answered: the signed one is followed, and lands",
       {body(foreign), body(no_receipt), body(receipt_ok)},
       {},
       "  the node answered with hash 0xabc, not the one signed; following the signed hash: "
       "{hash}\n"},
      {"another hash answered, and the signed one never lands",
       {body(foreign), body(no_receipt, kReceiptPolls)},
       fail(Error::ConfirmationTimeout),
       "  the node answered with hash 0xabc, not the one signed; following the signed hash: "
       "{hash}\n  Outcome unknown — the transaction may still land: {hash}\n"},
      {"accepted, lands at the third poll",
       {body(accepted), body(no_receipt, 2), body(receipt_ok)},
       {},
       ""},
      {"reverted",
       {body(accepted), body(receipt_reverted)},
       fail(Error::TransactionFailed),
       "  tx reverted: {hash}\n"},
      {"refused, the hash unknown: the nonce went to another transaction",
       {body(nonce_too_low), body(no_receipt, 2)},
       fail(Error::TxRejected),
       "  tx rejected: nonce too low\n"},
      {"refused without a message",
       {body(R"({"error":")" + std::string(300, 'e') + R"("})"), body(no_receipt, 2)},
       fail(Error::TxRejected),
       "  tx rejected: {\"error\":\"" + std::string(190, 'e') + "\n"},
      {"nonce too low because it landed: followed to its receipt",
       {body(nonce_too_low), body(known), body(receipt_ok)},
       {},
       "  the node answered 'nonce too low' but knows the transaction; following its receipt: "
       "{hash}\n"},
      {"nonce too low, known only by its receipt, which reverted",
       {body(nonce_too_low), body(no_receipt), body(receipt_reverted, 2)},
       fail(Error::TransactionFailed),
       "  the node answered 'nonce too low' but knows the transaction; following its receipt: "
       "{hash}\n  tx reverted: {hash}\n"},
      {"already known, lands at the second poll",
       {body(R"({"error":{"code":-32000,"message":"already known"}})"), body(known),
        body(no_receipt), body(receipt_ok)},
       {},
       "  the node answered 'already known' but knows the transaction; following its receipt: "
       "{hash}\n"},
      {"refused, the node cannot say whether it holds it, and it lands",
       {body(nonce_too_low), body("<html>502</html>", 2), body(receipt_ok)},
       {},
       "  the node answered 'nonce too low' and the transaction could not be looked up; looking "
       "for its receipt: {hash}\n"},
      {"reply lost, the transaction landed",
       {dropped, body(receipt_ok)},
       {},
       "  no reply to the send; looking for its receipt: {hash}\n"},
      {"an HTML page instead of a reply, landed later",
       {body("<html>502</html>"), body(no_receipt), body(receipt_ok)},
       {},
       "  an unreadable reply to the send (<html>502</html>); looking for its receipt: {hash}\n"},
      {"reply lost and nothing lands",
       {dropped, body(no_receipt, kReceiptPolls)},
       fail(Error::ConfirmationTimeout),
       "  no reply to the send; looking for its receipt: {hash}\n"
       "  Outcome unknown — the transaction may still land: {hash}\n"},
      // A receipt is the transaction's only when it names its hash.
      {"accepted; receipts of another transaction are not its own, which comes third",
       {body(accepted), body(receipt_of_another, 2), body(receipt_ok)},
       {},
       ""},
      {"accepted, a receipt without a hash, then its own",
       {body(accepted), body(R"({"result":{"status":"0x1"}})"), body(receipt_ok)},
       {},
       ""},
      {"accepted, a receipt of a status that is neither 0 nor 1, then its own",
       {body(accepted), body(receipt("0x2", hash)), body(receipt_reverted)},
       fail(Error::TransactionFailed),
       "  tx reverted: {hash}\n"},
      {"refused; a receipt of another transaction is no sign the node holds this one",
       {body(nonce_too_low), body(no_receipt), body(receipt_of_another, 2), body(receipt_reverted)},
       fail(Error::TransactionFailed),
       "  the node answered 'nonce too low' and the transaction could not be looked up; looking "
       "for its receipt: {hash}\n  tx reverted: {hash}\n"},
      {"refused; the node names another transaction by this hash, and this one lands",
       {body(nonce_too_low), body(R"({"result":{"hash":")" + other_hash + R"("}})"),
        body(no_receipt), body(receipt_ok)},
       {},
       "  the node answered 'nonce too low' and the transaction could not be looked up; looking "
       "for its receipt: {hash}\n"},
      // Only a whole JSON-RPC object is a reply: a result inside an error is a refusal, and a cut
      // reply is followed to the receipt.
      {"a result inside an error is a refusal",
       {body(R"({"error":{"code":3,"message":"execution reverted","data":{"result":")" + hash +
             R"("}}})"),
        body(no_receipt, 2)},
       fail(Error::TxRejected),
       "  tx rejected: execution reverted\n"},
      {"a cut reply is followed to the receipt",
       {body(R"({"result":")" + hash.substr(0, 20)), body(receipt_ok)},
       {},
       "  an unreadable reply to the send ({\"result\":\"" + hash.substr(0, 20) +
           "); looking for its receipt: {hash}\n"},
      // A receipt counts only inside a block: one outside it is followed as a missing one.
      {"accepted; a receipt outside a block until the polls end",
       {body(accepted), body(outside_a_block[0], kReceiptPolls)},
       fail(Error::ConfirmationTimeout),
       "  Outcome unknown — the transaction may still land: {hash}\n"},
      {"refused; a receipt outside a block says the node holds it, and it lands",
       {body(nonce_too_low), body(no_receipt), body(outside_a_block[0]), body(outside_a_block[0]),
        body(receipt_ok)},
       {},
       "  the node answered 'nonce too low' but knows the transaction; following its receipt: "
       "{hash}\n"},
  };
  {
    // Built by hand because its length follows outside_a_block: one send, seven receipts to pass
    // over, then the real one. A receipt accepted too early would leave replies unused and fail
    // the request count.
    std::vector<ScriptedReply> replies = {body(accepted)};
    for (const std::string& outside : outside_a_block) replies.push_back(body(outside));
    replies.push_back(body(receipt_ok));
    cases.push_back({"accepted; every receipt outside a block is polled past, then its own lands",
                     replies,
                     {},
                     ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the requests and leftover replies of the case before, so that requests[0] below is
    // this case's send. slept_ms_ is not cleared, as its total is checked after the loop.
    ServiceStandIn::instance().reset();
    ServiceStandIn::instance().script(c.replies);
    CapturedStderr err;
    auto result = evm_send_contract_call(Settings(), url(), key, call, seams_);
    std::string printed = c.printed;
    // 6 is the length of "{hash}". The loop ends because the hash put in holds only "0x" and
    // digits, so no new marker can appear.
    for (size_t at; (at = printed.find("{hash}")) != std::string::npos;) {
      printed.replace(at, 6, hash);
    }
    EXPECT_EQ(err.text, printed);
    // An ASSERT that fails here leaves the whole test, so the cases after it do not run and the
    // total of the waits is not checked.
    if (c.outcome) {
      ASSERT_TRUE(result.has_value()) << error_name(result.error());
      // The hash returned is the one computed from the signed bytes, even in the rows where the
      // node answered with 0xabc.
      EXPECT_EQ(*result, hash);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.outcome.error());
    }
    const auto requests = ServiceStandIn::instance().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].body, evm_raw_tx_body(hex_encode_0x(signed_tx.span())));
    // After the send only the transaction's own hash is asked about.
    for (size_t i = 1; i < requests.size(); ++i) {
      // Begins with the quote that closes the method name, so each expected body is a prefix up to
      // that name followed by this text.
      const std::string params = R"(","params":[")" + hash + R"("]})";
      EXPECT_TRUE(requests[i].body ==
                      R"({"jsonrpc":"2.0","id":1,"method":"eth_getTransactionReceipt)" + params ||
                  requests[i].body ==
                      R"({"jsonrpc":"2.0","id":1,"method":"eth_getTransactionByHash)" + params)
          << requests[i].body;
    }
    // Every scripted reply was asked for: the lookups after a refusal happened.
    size_t scripted = 0;
    for (const ScriptedReply& r : c.replies) scripted += static_cast<size_t>(r.count);
    // Equality checks both directions: a lookup left out gives too few requests, and a poll too
    // many gives more than were scripted. For the rows that time out it also fixes the number of
    // polls at kReceiptPolls.
    EXPECT_EQ(requests.size(), scripted);
  }
  // The unknown outcome waited a bounded time between its polls: each case's polls after its
  // first, in the order of the table.
  const uint64_t polls_after_the_first = 1 + (kReceiptPolls - 1) + 2 + 1 + 1 + (kReceiptPolls - 1) +
                                         2 + 1 + 1 + 1 + (kReceiptPolls - 1) + 1 + 7;
  // There is no wait before the first poll or after the last, so a row that times out adds
  // kReceiptPolls - 1 waits and one that lands at its third poll adds 2. The lookups after a
  // refusal add none. A new row that polls more than once needs its own term in the sum.
  EXPECT_EQ(slept_ms_, polls_after_the_first * kReceiptPollMs);
}

TEST_F(EvmRpcService, ContractCallRefusesLongCallDataBeforeSigning) {
  // One byte over the limit, the smallest length that must be refused.
  const std::vector<uint8_t> data(kMaxCallData + 1, 0);
  const ContractCall call{.call_data = data, .gas_price = 1, .gas_limit = 1};
  EXPECT_EQ(evm_send_contract_call(Settings(), url(), test_key(), call).error(),
            Error::CalldataTooLong);
  std::array<uint8_t, 32> zero{};
  // With no call data the length check passes, so the error can only come from the signing step.
  const ContractCall short_call{.call_data = {}, .gas_price = 1, .gas_limit = 1};
  EXPECT_EQ(evm_send_contract_call(Settings(), url(), zero, short_call).error(), Error::SignFailed);
  // Covers both calls above: each failed before anything reached the node, so no nonce can have
  // been used and there is no outcome to follow up.
  EXPECT_TRUE(ServiceStandIn::instance().requests().empty());
}

}  // namespace
}  // namespace vmr::evm
