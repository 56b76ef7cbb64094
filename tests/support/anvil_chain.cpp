/*
 * Starts a node script as a child server and drives its chain with JSON-RPC posts over loopback.
 * The constructor reads two contract addresses from the ready line, whose last word is the port,
 * and stores a first snapshot. Chain requests go through rpc(), which turns an error reply into an
 * exception. After construction only reset() changes the stored state, by replacing snapshot_.
 */
#include "support/anvil_chain.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback_http.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

ChildServerOptions chain_options(const std::string& ready_file) {
  ChildServerOptions options;
  options.argv = node_script_argv("anvil.mjs", {"--ready-file", ready_file});
  options.ready_file = ready_file;
  return options;
}

// Left-pads to the 32 bytes of one ABI argument: "1f4" becomes 61 zeros and then 1f4. The input
// has no 0x and at most 64 digits, since the subtraction is unsigned.
std::string word32(std::string_view hex_digits) {
  return std::string(64 - hex_digits.size(), '0') + std::string(hex_digits);
}

}  // namespace

// ready_file_ is declared before child_ in the class, so the path exists when the child is started
// with it.
AnvilChain::AnvilChain()
    : ready_file_(make_temp_dir() + "/ready"), child_(chain_options(ready_file_)) {
  std::istringstream line(child_.ready_line());
  line >> quote_token_ >> launchpad_;
  snapshot_ = rpc("evm_snapshot", nlohmann::json::array()).get<std::string>();
}

AnvilChain& AnvilChain::instance() {
  static AnvilChain chain;
  return chain;
}

std::string AnvilChain::url() const { return "http://127.0.0.1:" + std::to_string(child_.port()); }

nlohmann::json AnvilChain::rpc(std::string_view method, nlohmann::json params) {
  const nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
  const LoopbackHttpReply reply = loopback_http(child_.port(), "POST", "/", request.dump());
  const auto body = nlohmann::json::parse(reply.body);
  if (body.contains("error")) {
    throw std::runtime_error(std::string(method) + ": " + body["error"].dump());
  }
  return body.at("result");
}

void AnvilChain::reset() {
  rpc("evm_revert", nlohmann::json::array({snapshot_}));
  // A revert uses up its snapshot, so the next reset needs a new one of the same state.
  snapshot_ = rpc("evm_snapshot", nlohmann::json::array()).get<std::string>();
}

uint64_t AnvilChain::nonce(const std::string& address) {
  // Base 16 accepts the 0x prefix, so "0x1a" gives 26.
  return std::stoull(
      rpc("eth_getTransactionCount", nlohmann::json::array({address, "latest"})).get<std::string>(),
      nullptr, 16);
}

nlohmann::json AnvilChain::receipt(const std::string& tx_hash) {
  return rpc("eth_getTransactionReceipt", nlohmann::json::array({tx_hash}));
}

void AnvilChain::mint_quote(const std::string& to, uint64_t amount) {
  // Sixteen hex digits hold any uint64_t and the last byte is the terminator; 500 prints as 1f4.
  char amount_hex[17];
  std::snprintf(amount_hex, sizeof amount_hex, "%llx", static_cast<unsigned long long>(amount));
  // Call data is a four-byte function selector and two 32-byte words; substr(2) drops the 0x of
  // the address.
  const std::string data =
      "0x40c10f19" + word32(std::string_view(to).substr(2)) + word32(amount_hex);
  const std::string from = rpc("eth_accounts", nlohmann::json::array())[0].get<std::string>();
  const std::string hash =
      rpc("eth_sendTransaction",
          nlohmann::json::array({{{"from", from}, {"to", quote_token_}, {"data", data}}}))
          .get<std::string>();
  // The chain mines at once; its receipt may show up a moment later.
  for (int i = 0; i < 200 && receipt(hash).is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string AnvilChain::call(const std::string& to, const std::string& data_hex) {
  return rpc("eth_call", nlohmann::json::array({{{"to", to}, {"data", data_hex}}, "latest"}))
      .get<std::string>();
}

}  // namespace vmr::testing
