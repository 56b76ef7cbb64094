// The JSON-RPC client of the launchpad's chain: one HTTP POST per request through curl_request,
// timed with the monotonic clock; the strict reader of every reply, and the small value finder of
// the launch feed; the request bodies; quantities and ABI words; and the composite calls of the rh
// commands (gas price, pending nonce, gas estimate, the token-decimals read, and sending one
// contract call up to its receipt).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/little_endian.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "trading/evm/calldata.hpp"
#include "trading/evm/transaction.hpp"

namespace vmr::evm {

// The reply of one request. `ok` is true only when curl ran and ended well (whatever the HTTP
// status); otherwise `body` is empty: the request may or may not have reached the node.
struct EvmRpcReply {
  std::string body;
  uint64_t latency_ms = 0;
  bool ok = false;
  std::string failure;  // when not ok: curl's reason, or the error's name when curl said nothing
};

// POSTs `body` to `url` as application/json with a 20-second limit and a 4 MiB cap on the reply,
// connecting and trusting as `settings` say (the command's). Every call below that reads or sends
// through it takes the same settings. Never fails: a failed run is an empty body with ok false,
// and the caller judges the reply.
EvmRpcReply evm_rpc_post(const Settings& settings, std::string_view url, std::string_view body);

// The value of the first `key` member anywhere in `text` (at any depth), without parsing the
// whole document: a string's raw content (escapes kept), an object or array through its matching
// bracket, the literals false/null/true, or a number up to the next delimiter. None when the key
// never stands as a member name (a string followed by a colon) or its value would start at the
// end of the text. Bounded by the end of `text` when unbalanced or unterminated.
std::optional<std::string_view> json_find_value(std::string_view text, std::string_view key);

// A JSON-RPC reply read strictly: the body is one complete JSON object that names no member
// twice, and only its own "result" and "error" count. An "error" that is not null makes the reply
// an error whatever it holds, a "result" beside it included. Anything else (an error page, a cut
// or empty body, a result inside another member) is unreadable: it never gives a nonce, a gas
// price or a hash.
struct JsonRpcReply {
  enum class Kind : uint8_t { Result, Error, Unreadable };
  Kind kind = Kind::Unreadable;
  Json value;  // the result, or the error

  // The result when it is a string (a hash, a quantity, call data).
  std::optional<std::string_view> result_string() const;
  // The error's "message" when it is a string.
  std::optional<std::string_view> error_message() const;
};
JsonRpcReply read_json_rpc_reply(std::string_view body);

// What a node said: the "message" of an error reply when it is a string, else the whole body, cut
// to `max_bytes` and with its control bytes replaced, ready to print.
std::string node_message(std::string_view body, size_t max_bytes);

// A quantity's text: "0x" (lower-case x) and one or more hexadecimal digits of either case. None
// for anything else ("", "0x", "10", "0X1a") and past 64 bits.
std::optional<uint64_t> evm_parse_quantity_text(std::string_view text);

// The result of a reply (read_json_rpc_reply) as a quantity (evm_parse_quantity_text). None for
// any other reply or result: an error, an unreadable body, a result that is no JSON string.
std::optional<uint64_t> evm_parse_quantity(std::string_view body);

// eth_gasPrice, in wei. RpcFailed when the reply holds no quantity.
Result<uint64_t> evm_gas_price(const Settings& settings, std::string_view url);

// eth_getTransactionCount of `address` at "pending". RpcFailed when the reply holds no quantity.
Result<uint64_t> evm_pending_nonce(const Settings& settings, std::string_view url,
                                   std::string_view address);

// eth_estimateGas of a call. When the reply holds no quantity, prints "      revert: " and the
// node's message (or "estimate failed") and gives EstimateReverted.
Result<uint64_t> evm_estimate_gas(const Settings& settings, std::string_view url,
                                  std::string_view from, std::string_view to,
                                  std::string_view data_hex);

// Request bodies (JSON-RPC 2.0, id 1): eth_getTransactionCount of an address at "pending";
// eth_sendRawTransaction of a 0x hex text; eth_call of `data_hex` to `to` at "latest", with a
// sender when `from` is given.
std::string evm_nonce_body(std::string_view address);
std::string evm_raw_tx_body(std::string_view raw_hex);
std::string evm_call_body(std::string_view to, std::string_view data_hex,
                          std::string_view from = {});

// Word `index` of an ABI-encoded result given as hex digits without "0x": the low 128 bits, read
// from the word's last 32 digits. 0 when the word is out of range or holds a bad digit.
u128 abi_word_u128(std::string_view result_hex, size_t index);

// The decimals of a coin's sale token, from the launchpad's vpoolMeta (the last byte of the first
// word). None on any failure; callers then use 18.
std::optional<uint8_t> launchpad_token_decimals(const Settings& settings, std::string_view url,
                                                std::string_view launchpad, const VpId& vp_id);

// A contract the rh commands sign toward, as a refusal names it.
struct ContractRole {
  std::string_view name;  // "launchpad contract", "quote token"
  Setting setting;        // the setting its address comes from
};
inline constexpr ContractRole kLaunchpadContract{"launchpad contract", Setting::RhLaunchpadAddress};
inline constexpr ContractRole kQuoteTokenContract{"quote token", Setting::RhQuoteTokenAddress};

// Refuses an address that a call would go to for nothing, before anything is signed: the zero
// address (the built-in default; "<name> not set: set <variable>") or one that holds no code
// (eth_getCode gives "0x"; "<name> <address> holds no code: check <variable>"), both BadAddr.
// RpcFailed, after its line, when the node gives no code.
Result<void> evm_require_contract(const Settings& settings, std::string_view url,
                                  const EvmAddress& address, const ContractRole& role);

// How a node answered eth_sendRawTransaction.
enum class SendReply {
  Accepted,  // a "result": the transaction's hash
  Refused,   // a JSON-RPC error: the node did not take the transaction
  Lost,      // no reply, or one that is no JSON-RPC reply: it may or may not have been taken
};
SendReply classify_send_reply(const EvmRpcReply& reply);

// Whether a node knows a transaction by its hash.
enum class TxLookup {
  Known,       // pending or mined (eth_getTransactionByHash gives it, or it has a receipt)
  Unknown,     // eth_getTransactionByHash answers null and there is no receipt
  Unreadable,  // no usable answer, or one about another transaction: the node cannot tell
};
TxLookup evm_lookup_transaction(const Settings& settings, std::string_view url,
                                std::string_view tx_hash);

// Receipt polls after a send, and the wait between them: a bound on how long an outcome stays
// open before it is reported unknown.
inline constexpr int kReceiptPolls = 30;
inline constexpr uint64_t kReceiptPollMs = 1000;

// What became of one signed transaction.
enum class EvmSendVerdict {
  Landed,    // its receipt (one that names its hash, in a block) has status 1
  Reverted,  // its receipt (in a block) has status 0
  Rejected,  // the node refused it and knows no transaction of its hash
  Unknown,   // no receipt of its own in a block after kReceiptPolls polls: it may still land
};
struct EvmSendOutcome {
  EvmSendVerdict verdict = EvmSendVerdict::Unknown;
  std::string hash;   // of the signed bytes: the only hash followed
  EvmRpcReply reply;  // the node's reply to the send
  std::string said;   // Rejected: what the node said (node_message, 200 bytes)
};

// The one road of every signed EVM transaction: sends `signed_tx` and judges it by its own hash
// (Keccak-256 of the bytes, known before they leave), never by the reply alone. A refusal is
// looked up by that hash and is Rejected only when the node knows no such transaction; any other
// reply (a hash, a refusal of bytes the node holds, an error page, a body that is not JSON, no
// reply at all) is followed to the hash's receipt. A hash in the reply, or a receipt, that is not
// of the signed hash is never taken for it. Why a reply was not taken at its word is printed, each
// line opened by `prefix`:
//   "the node answered with hash <theirs>, not the one signed; following the signed hash: <hash>"
//   "the node answered '<message>' but knows the transaction; following its receipt: <hash>"
//   "the node answered '<message>' and the transaction could not be looked up; looking for its
//    receipt: <hash>"
//   "no reply to the send; looking for its receipt: <hash>"
//   "an unreadable reply to the send (<its first bytes>); looking for its receipt: <hash>"
// A receipt outside a block is polled again, as a missing one is.
// The verdict itself is the caller's to print. The waits between receipt polls are `seams`'.
EvmSendOutcome evm_send_signed(const Settings& settings, std::string_view url,
                               std::span<const uint8_t> signed_tx, const Seams& seams,
                               std::string_view prefix);

// One contract call to send: chain kChainId, value 0, priority fee 0, max fee twice the gas
// price.
struct ContractCall {
  EvmAddress to{};
  std::span<const uint8_t> call_data;
  uint64_t nonce = 0;
  uint64_t gas_price = 0;
  uint64_t gas_limit = 0;
};

// Signs `call` and sends it through evm_send_signed (lines opened by two spaces); gives the
// transaction hash once its receipt has status 1. Errors, each after its message:
// - CalldataTooLong (more than kMaxCallData bytes), SignFailed (nothing printed);
// - TxRejected: refused, and the node does not know the hash ("  tx rejected: " and its message);
// - TransactionFailed: the receipt has status 0 ("  tx reverted: " and the hash);
// - ConfirmationTimeout: no receipt in a block after kReceiptPolls polls ("  Outcome unknown — the
//   transaction may still land: " and the hash).
Result<std::string> evm_send_contract_call(const Settings& settings, std::string_view url,
                                           std::span<const uint8_t, 32> key,
                                           const ContractCall& call, const Seams& seams = {});

// What a node says of the receipt of `tx_hash`: the one reader of receipts, which every send road
// follows. A receipt counts only when its transactionHash is that very hash, it stands in a block
// (blockHash is 0x and 64 hexadecimal digits, not all zero; blockNumber a quantity) and its
// status is 0x1 or 0x0: a receipt of another transaction, or one that cannot be read, says
// nothing of this one, and one outside a block is followed as a missing one.
enum class ReceiptState : uint8_t {
  Missing,     // the node has none (a null result)
  Pending,     // of this hash but in no block: the node holds it, and it has not landed
  Landed,      // status 0x1, in a block
  Reverted,    // status 0x0, in a block
  Unreadable,  // no usable answer
};
ReceiptState evm_receipt(const Settings& settings, std::string_view url, std::string_view tx_hash);

// The Keccak-256 hash of signed transaction bytes as "0x" and 64 hexadecimal digits.
std::string evm_tx_hash(std::span<const uint8_t> signed_tx);

}  // namespace vmr::evm
