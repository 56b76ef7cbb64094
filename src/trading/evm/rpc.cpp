#include "trading/evm/rpc.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "core/curl_request.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/keccak.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/strings.hpp"
#include "trading/evm/calldata.hpp"

namespace vmr::evm {
namespace {

constexpr uint32_t kRpcTimeoutMs = 20000;
constexpr size_t kRpcReplyCap = 4 * 1024 * 1024;
constexpr std::string_view kBodyHead = R"({"jsonrpc":"2.0","id":1,"method":")";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Hexadecimal digits (either case) as a u64; "" is 0. None for a bad digit or past 64 bits.
std::optional<uint64_t> parse_hex_u64(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    const int d = hex_digit_value(c);
    if (d < 0 || value >> 60 != 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

// Whether a hash a node wrote is `ours`: hexadecimal digits compare without case.
bool is_hash(std::string_view theirs, std::string_view ours) {
  return theirs.size() == ours.size() && starts_with_folded(theirs, ours);
}

// "0x" then hexadecimal digits (none for "0x" alone): a data text such as a contract's code.
bool is_hex_data(std::string_view text) {
  if (!text.starts_with("0x")) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// The end of the string whose content starts at `i`: the index of its closing quote, or the end.
size_t string_end(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return std::min(i, text.size());
}

// The value that starts at `i`.
std::string_view read_value(std::string_view text, size_t i) {
  const char first = text[i];
  if (first == '"') return text.substr(i + 1, string_end(text, i + 1) - (i + 1));
  if (first == '{' || first == '[') {
    const char close = first == '{' ? '}' : ']';
    int depth = 0;
    for (size_t j = i; j < text.size(); ++j) {
      if (text[j] == '"') {
        j = string_end(text, j + 1);
      } else if (text[j] == first) {
        ++depth;
      } else if (text[j] == close && --depth == 0) {
        return text.substr(i, j + 1 - i);
      }
    }
    return text.substr(i);
  }
  if (first == 'f') return "false";
  if (first == 'n') return "null";
  if (first == 't') return "true";
  const size_t end = text.find_first_of(",]} \n", i);
  return text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
}

std::string quoted_params_body(std::string_view method, std::string_view params) {
  std::string body(kBodyHead);
  body += method;
  body += R"(","params":[)";
  body += params;
  body += "]}";
  return body;
}

// Saturating, so that an absurd gas price cannot wrap into a tiny fee.
uint64_t twice(uint64_t value) {
  uint64_t out = 0;
  return __builtin_mul_overflow(value, 2, &out) ? UINT64_MAX : out;
}

}  // namespace

EvmRpcReply evm_rpc_post(const Settings& settings, std::string_view url, std::string_view body) {
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/json"};
  request.body = std::string(body);
  request.total_timeout_ms = kRpcTimeoutMs;
  request.max_reply = kRpcReplyCap;
  const auto start = std::chrono::steady_clock::now();
  std::string curl_said;
  auto reply = curl_request(request, &curl_said);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EvmRpcReply out;
  out.latency_ms =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (reply) {
    out.body = std::move(reply->body);
    out.ok = true;
  } else {
    out.failure = curl_said.empty() ? std::string(error_name(reply.error()))
                                    : sanitize_outside_line(curl_said);
  }
  return out;
}

std::optional<std::string_view> json_find_value(std::string_view text, std::string_view key) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    // A string opens at i.
    const size_t after_key = i + 1 + key.size();
    if (text.substr(i + 1, key.size()) == key && after_key < text.size() &&
        text[after_key] == '"') {
      size_t j = after_key + 1;
      while (j < text.size() && is_blank(text[j])) ++j;
      if (j < text.size() && text[j] == ':') {
        ++j;
        while (j < text.size() && is_blank(text[j])) ++j;
        if (j >= text.size()) return std::nullopt;
        return read_value(text, j);
      }
    }
    i = string_end(text, i + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> JsonRpcReply::result_string() const {
  if (kind != Kind::Result || !value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

std::optional<std::string_view> JsonRpcReply::error_message() const {
  if (kind != Kind::Error || !value.is_object()) return std::nullopt;
  const auto message = value.find("message");
  if (message == value.end() || !message->is_string()) return std::nullopt;
  return std::string_view(message->get_ref<const std::string&>());
}

JsonRpcReply read_json_rpc_reply(std::string_view body) {
  JsonRpcReply out;
  auto json = json_parse_unique(body);
  if (!json || !json->is_object()) return out;
  if (const auto error = json->find("error"); error != json->end() && !error->is_null()) {
    out.kind = JsonRpcReply::Kind::Error;
    out.value = std::move(*error);
    return out;
  }
  if (const auto result = json->find("result"); result != json->end()) {
    out.kind = JsonRpcReply::Kind::Result;
    out.value = std::move(*result);
  }
  return out;
}

std::string node_message(std::string_view body, size_t max_bytes) {
  const JsonRpcReply reply = read_json_rpc_reply(body);
  const std::string_view text = reply.error_message().value_or(body);
  return sanitize_outside_line(text.substr(0, max_bytes));
}

std::optional<uint64_t> evm_parse_quantity_text(std::string_view text) {
  if (!text.starts_with("0x") || text.size() == 2) return std::nullopt;
  return parse_hex_u64(text.substr(2));
}

std::optional<uint64_t> evm_parse_quantity(std::string_view body) {
  const JsonRpcReply reply = read_json_rpc_reply(body);
  const auto result = reply.result_string();
  if (!result) return std::nullopt;
  return evm_parse_quantity_text(*result);
}

Result<uint64_t> evm_gas_price(const Settings& settings, std::string_view url) {
  const EvmRpcReply reply = evm_rpc_post(settings, url, quoted_params_body("eth_gasPrice", ""));
  if (auto price = evm_parse_quantity(reply.body)) return *price;
  return fail(Error::RpcFailed);
}

std::string evm_nonce_body(std::string_view address) {
  return quoted_params_body("eth_getTransactionCount", fmt::format(R"("{}","pending")", address));
}

Result<uint64_t> evm_pending_nonce(const Settings& settings, std::string_view url,
                                   std::string_view address) {
  const EvmRpcReply reply = evm_rpc_post(settings, url, evm_nonce_body(address));
  if (auto nonce = evm_parse_quantity(reply.body)) return *nonce;
  return fail(Error::RpcFailed);
}

Result<uint64_t> evm_estimate_gas(const Settings& settings, std::string_view url,
                                  std::string_view from, std::string_view to,
                                  std::string_view data_hex) {
  const std::string params =
      fmt::format(R"({{"from":"{}","to":"{}","data":"{}"}})", from, to, data_hex);
  const EvmRpcReply reply =
      evm_rpc_post(settings, url, quoted_params_body("eth_estimateGas", params));
  if (auto gas = evm_parse_quantity(reply.body)) return *gas;
  const JsonRpcReply read = read_json_rpc_reply(reply.body);
  const auto message = read.error_message();
  eprint("      revert: {}\n",
         message ? sanitize_outside_line(message->substr(0, 200)) : "estimate failed");
  return fail(Error::EstimateReverted);
}

std::string evm_raw_tx_body(std::string_view raw_hex) {
  return quoted_params_body("eth_sendRawTransaction", fmt::format(R"("{}")", raw_hex));
}

std::string evm_call_body(std::string_view to, std::string_view data_hex, std::string_view from) {
  const std::string sender = from.empty() ? "" : fmt::format(R"("from":"{}",)", from);
  return quoted_params_body(
      "eth_call", fmt::format(R"({{{}"to":"{}","data":"{}"}},"latest")", sender, to, data_hex));
}

u128 abi_word_u128(std::string_view result_hex, size_t index) {
  const size_t start = 64 * index + 32;
  if (result_hex.size() < start + 32) return 0;
  u128 value = 0;
  for (char c : result_hex.substr(start, 32)) {
    const int d = hex_digit_value(c);
    if (d < 0) return 0;
    value = value << 4 | static_cast<u128>(d);
  }
  return value;
}

std::optional<uint8_t> launchpad_token_decimals(const Settings& settings, std::string_view url,
                                                std::string_view launchpad, const VpId& vp_id) {
  const auto data = vp_id_call_data(kVpoolMetaSelector, vp_id);
  const EvmRpcReply reply =
      evm_rpc_post(settings, url, evm_call_body(launchpad, hex_encode_0x(data)));
  const JsonRpcReply read = read_json_rpc_reply(reply.body);
  auto result = read.result_string();
  if (!result || !result->starts_with("0x")) return std::nullopt;
  result->remove_prefix(2);
  if (result->size() < 64) return std::nullopt;
  const int hi = hex_digit_value((*result)[62]);
  const int lo = hex_digit_value((*result)[63]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi << 4 | lo);
}

std::string evm_tx_hash(std::span<const uint8_t> signed_tx) {
  return hex_encode_0x(keccak256(signed_tx));
}

namespace {

// The result of a request about one transaction (eth_getTransactionByHash, its receipt).
JsonRpcReply ask_about(const Settings& settings, std::string_view url, std::string_view method,
                       std::string_view tx_hash) {
  const EvmRpcReply reply =
      evm_rpc_post(settings, url, quoted_params_body(method, fmt::format(R"("{}")", tx_hash)));
  return read_json_rpc_reply(reply.body);
}

// Whether `record` is an object whose member `field` is the hash `tx_hash`.
bool names_hash(const Json& record, std::string_view field, std::string_view tx_hash) {
  const auto hash = record.find(field);
  return hash != record.end() && hash->is_string() &&
         is_hash(hash->get_ref<const std::string&>(), tx_hash);
}

// Whether a receipt names the block it stands in: a block hash (0x and 64 hexadecimal digits,
// not all zero, which some nodes write for none) and a block number (a quantity).
bool in_a_block(const Json& receipt) {
  const auto hash = receipt.find("blockHash");
  const auto number = receipt.find("blockNumber");
  if (hash == receipt.end() || !hash->is_string()) return false;
  if (number == receipt.end() || !number->is_string()) return false;
  const std::string& text = hash->get_ref<const std::string&>();
  if (text.size() != 66 || !is_hex_data(text)) return false;
  if (text.find_first_not_of('0', 2) == std::string::npos) return false;
  return evm_parse_quantity_text(number->get_ref<const std::string&>()).has_value();
}

}  // namespace

ReceiptState evm_receipt(const Settings& settings, std::string_view url, std::string_view tx_hash) {
  const JsonRpcReply reply = ask_about(settings, url, "eth_getTransactionReceipt", tx_hash);
  if (reply.kind != JsonRpcReply::Kind::Result) return ReceiptState::Unreadable;
  if (reply.value.is_null()) return ReceiptState::Missing;
  // A receipt of any other transaction tells nothing of this one.
  if (!reply.value.is_object() || !names_hash(reply.value, "transactionHash", tx_hash)) {
    return ReceiptState::Unreadable;
  }
  // A status outside a block is no outcome: the transaction may still land, or not at all.
  if (!in_a_block(reply.value)) return ReceiptState::Pending;
  const auto status = reply.value.find("status");
  if (status == reply.value.end() || !status->is_string()) return ReceiptState::Unreadable;
  const auto value = evm_parse_quantity_text(status->get_ref<const std::string&>());
  if (value == 1u) return ReceiptState::Landed;
  if (value == 0u) return ReceiptState::Reverted;
  return ReceiptState::Unreadable;
}

TxLookup evm_lookup_transaction(const Settings& settings, std::string_view url,
                                std::string_view tx_hash) {
  const JsonRpcReply found = ask_about(settings, url, "eth_getTransactionByHash", tx_hash);
  const bool is_result = found.kind == JsonRpcReply::Kind::Result;
  if (is_result && found.value.is_object() && names_hash(found.value, "hash", tx_hash)) {
    return TxLookup::Known;
  }
  // A node that keeps no index of mined transactions may still hold the receipt; one of this hash
  // outside a block still says the node holds the transaction.
  const ReceiptState receipt = evm_receipt(settings, url, tx_hash);
  if (receipt == ReceiptState::Landed || receipt == ReceiptState::Reverted ||
      receipt == ReceiptState::Pending) {
    return TxLookup::Known;
  }
  if (is_result && found.value.is_null() && receipt == ReceiptState::Missing) {
    return TxLookup::Unknown;
  }
  return TxLookup::Unreadable;
}

Result<void> evm_require_contract(const Settings& settings, std::string_view url,
                                  const EvmAddress& address, const ContractRole& role) {
  const std::string_view variable = setting_info(role.setting).env_var;
  if (address == EvmAddress{}) {
    eprint("{} not set: set {}\n", role.name, variable);
    return fail(Error::BadAddr);
  }
  const std::string text = evm_address_text(address);
  const EvmRpcReply reply = evm_rpc_post(
      settings, url, quoted_params_body("eth_getCode", fmt::format(R"("{}","latest")", text)));
  const JsonRpcReply read = read_json_rpc_reply(reply.body);
  const auto code = read.result_string();
  if (!code || !is_hex_data(*code)) {
    eprint("could not read the code of the {} {}: {}\n", role.name, text,
           reply.ok ? node_message(reply.body, 200) : "no answer from the node");
    return fail(Error::RpcFailed);
  }
  if (*code == "0x") {
    eprint("{} {} holds no code: check {}\n", role.name, text, variable);
    return fail(Error::BadAddr);
  }
  return {};
}

SendReply classify_send_reply(const EvmRpcReply& reply) {
  if (!reply.ok) return SendReply::Lost;
  const JsonRpcReply read = read_json_rpc_reply(reply.body);
  if (read.kind == JsonRpcReply::Kind::Error) return SendReply::Refused;
  // A hash is a string; any other result is no answer the bytes can be judged by.
  if (read.result_string()) return SendReply::Accepted;
  return SendReply::Lost;
}

namespace {

// Why a reply to a send is not taken at its word, and so what the hash is followed to: nothing
// when the node took the very bytes signed; else the lookup's verdict of a refusal, or the note
// that the receipt decides.
std::optional<EvmSendVerdict> judge_reply(const Settings& settings, std::string_view url,
                                          EvmSendOutcome& out, std::string_view prefix) {
  const EvmRpcReply& reply = out.reply;
  switch (classify_send_reply(reply)) {
    case SendReply::Accepted: {
      const JsonRpcReply read = read_json_rpc_reply(reply.body);
      const std::string_view theirs = *read.result_string();
      if (!is_hash(theirs, out.hash)) {
        eprint(
            "{}the node answered with hash {}, not the one signed; following the signed hash: {}\n",
            prefix, sanitize_outside_line(utf8_prefix(theirs, 80)), out.hash);
      }
      return std::nullopt;
    }
    case SendReply::Refused: {
      // A refusal of bytes the node already holds ("nonce too low" once they landed, "already
      // known" while they wait) is no rejection: only a hash the node does not know is one.
      out.said = node_message(reply.body, 200);
      switch (evm_lookup_transaction(settings, url, out.hash)) {
        case TxLookup::Unknown:
          return EvmSendVerdict::Rejected;
        case TxLookup::Unreadable:
          eprint(
              "{}the node answered '{}' and the transaction could not be looked up; looking for "
              "its receipt: {}\n",
              prefix, out.said, out.hash);
          return std::nullopt;
        case TxLookup::Known:
          eprint("{}the node answered '{}' but knows the transaction; following its receipt: {}\n",
                 prefix, out.said, out.hash);
          return std::nullopt;
      }
      return std::nullopt;
    }
    case SendReply::Lost:
      // The bytes may have reached the node (a proxy's error page may stand for a reply that was
      // lost after it passed them on): only the receipt can tell.
      if (!reply.ok) {
        eprint("{}no reply to the send; looking for its receipt: {}\n", prefix, out.hash);
      } else {
        // Its first line is enough to tell a proxy's page from a node's answer.
        eprint("{}an unreadable reply to the send ({}); looking for its receipt: {}\n", prefix,
               sanitize_outside_line(first_line(utf8_prefix(reply.body, 80))), out.hash);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

EvmSendOutcome evm_send_signed(const Settings& settings, std::string_view url,
                               std::span<const uint8_t> signed_tx, const Seams& seams,
                               std::string_view prefix) {
  EvmSendOutcome out;
  out.hash = evm_tx_hash(signed_tx);
  out.reply = evm_rpc_post(settings, url, evm_raw_tx_body(hex_encode_0x(signed_tx)));
  if (auto verdict = judge_reply(settings, url, out, prefix)) {
    out.verdict = *verdict;
    return out;
  }
  // Only a receipt of the signed hash ends the wait; anything else is polled again.
  ReceiptState receipt = ReceiptState::Missing;
  for (int poll = 0; poll < kReceiptPolls; ++poll) {
    if (poll > 0) seams.sleep_ms(kReceiptPollMs);
    receipt = evm_receipt(settings, url, out.hash);
    if (receipt == ReceiptState::Landed || receipt == ReceiptState::Reverted) break;
  }
  switch (receipt) {
    case ReceiptState::Landed:
      out.verdict = EvmSendVerdict::Landed;
      break;
    case ReceiptState::Reverted:
      out.verdict = EvmSendVerdict::Reverted;
      break;
    case ReceiptState::Missing:
    case ReceiptState::Pending:
    case ReceiptState::Unreadable:
      out.verdict = EvmSendVerdict::Unknown;
      break;
  }
  return out;
}

Result<std::string> evm_send_contract_call(const Settings& settings, std::string_view url,
                                           std::span<const uint8_t, 32> key,
                                           const ContractCall& call, const Seams& seams) {
  if (call.call_data.size() > kMaxCallData) return fail(Error::CalldataTooLong);
  EvmTransaction tx =
      make_transaction(call.nonce, 0, twice(call.gas_price), call.gas_limit, call.to, 0);
  tx.set_call_data(call.call_data);
  SignedTransaction signed_tx;
  if (rh_sign(tx, key, signed_tx) == 0) return fail(Error::SignFailed);

  const EvmSendOutcome sent = evm_send_signed(settings, url, signed_tx.span(), seams, "  ");
  switch (sent.verdict) {
    case EvmSendVerdict::Landed:
      return sent.hash;
    case EvmSendVerdict::Rejected:
      eprint("  tx rejected: {}\n", sent.said);
      return fail(Error::TxRejected);
    case EvmSendVerdict::Reverted:
      eprint("  tx reverted: {}\n", sent.hash);
      return fail(Error::TransactionFailed);
    case EvmSendVerdict::Unknown:
      break;
  }
  eprint("  Outcome unknown — the transaction may still land: {}\n", sent.hash);
  return fail(Error::ConfirmationTimeout);
}

}  // namespace vmr::evm
