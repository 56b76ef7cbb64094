#include "trading/evm/rpc.hpp"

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

// A quantity's text: "0x" then hexadecimal digits.
std::optional<uint64_t> parse_quantity_text(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  return parse_hex_u64(text);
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
                                    : sanitize_outside_text(curl_said);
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

std::string node_message(std::string_view body, size_t max_bytes) {
  std::string_view text = json_find_value(body, "message").value_or(body);
  return sanitize_outside_text(text.substr(0, max_bytes));
}

std::optional<uint64_t> evm_parse_quantity(std::string_view body) {
  const auto result = json_find_value(body, "result");
  if (!result) return std::nullopt;
  // A string's content starts right after its opening quote.
  const bool is_string = result->data() > body.data() &&
                         result->data() <= body.data() + body.size() && result->data()[-1] == '"';
  if (!is_string) return std::nullopt;
  return parse_quantity_text(*result);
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
  const auto message = json_find_value(reply.body, "message");
  eprint("      revert: {}\n",
         message ? sanitize_outside_text(message->substr(0, 200)) : "estimate failed");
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
  auto result = json_find_value(reply.body, "result");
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

std::optional<uint64_t> evm_receipt_status(const Settings& settings, std::string_view url,
                                           std::string_view tx_hash) {
  const EvmRpcReply reply = evm_rpc_post(
      settings, url,
      quoted_params_body("eth_getTransactionReceipt", fmt::format(R"("{}")", tx_hash)));
  const auto receipt = json_find_value(reply.body, "result");
  if (!receipt || !receipt->starts_with("{")) return std::nullopt;
  const auto status = json_find_value(*receipt, "status");
  if (!status) return std::nullopt;
  return parse_quantity_text(*status);
}

TxLookup evm_lookup_transaction(const Settings& settings, std::string_view url,
                                std::string_view tx_hash) {
  const EvmRpcReply reply =
      evm_rpc_post(settings, url,
                   quoted_params_body("eth_getTransactionByHash", fmt::format(R"("{}")", tx_hash)));
  const auto found = json_find_value(reply.body, "result");
  if (found && found->starts_with("{")) return TxLookup::Known;
  // A node that keeps no index of mined transactions may still hold the receipt.
  if (evm_receipt_status(settings, url, tx_hash)) return TxLookup::Known;
  if (found && *found == "null") return TxLookup::Unknown;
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
  const auto code = json_find_value(reply.body, "result");
  if (!code || !code->starts_with("0x")) {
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
  if (json_find_value(reply.body, "result")) return SendReply::Accepted;
  if (json_find_value(reply.body, "error") || json_find_value(reply.body, "message")) {
    return SendReply::Refused;
  }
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
      const std::string_view theirs = *json_find_value(reply.body, "result");
      // Hex digits compare without case.
      if (theirs.size() != out.hash.size() || !contains_folded(theirs, out.hash)) {
        eprint(
            "{}the node answered with hash {}, not the one signed; following the signed hash: {}\n",
            prefix, sanitize_outside_text(utf8_prefix(theirs, 80)), out.hash);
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
               sanitize_outside_text(first_line(utf8_prefix(reply.body, 80))), out.hash);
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
  std::optional<uint64_t> status;
  for (int poll = 0; poll < kReceiptPolls && !status; ++poll) {
    if (poll > 0) seams.sleep_ms(kReceiptPollMs);
    status = evm_receipt_status(settings, url, out.hash);
  }
  if (!status) {
    out.verdict = EvmSendVerdict::Unknown;
  } else {
    out.verdict = *status == 1 ? EvmSendVerdict::Landed : EvmSendVerdict::Reverted;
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
