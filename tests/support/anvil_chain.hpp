// The local EVM chain (tests/localnet/anvil.mjs: anvil with chain id 4663 and the stand-in quote
// token and launchpad deployed) for the `vmr rh` tests: one per test process, started on first
// use, stopped when the process ends. reset() puts it back to the state right after deployment;
// fixtures call it before each case.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/child_server.hpp"

namespace vmr::testing {

class AnvilChain {
 public:
  // The process's chain, started on first call. Throws when it cannot start.
  static AnvilChain& instance();

  AnvilChain(const AnvilChain&) = delete;
  AnvilChain& operator=(const AnvilChain&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  // The deployed contracts, as "0x" and 40 lower-case hex digits.
  const std::string& quote_token() const { return quote_token_; }
  const std::string& launchpad() const { return launchpad_; }

  // One JSON-RPC call; its "result". Throws on an error reply.
  nlohmann::json rpc(std::string_view method, nlohmann::json params);
  // The chain as it was right after deployment.
  void reset();

  // The account's nonce in the latest block.
  uint64_t nonce(const std::string& address);
  // The receipt of a transaction (null while there is none).
  nlohmann::json receipt(const std::string& tx_hash);
  // Mints quote-token base units to `to` (the token's mint is open).
  void mint_quote(const std::string& to, uint64_t amount);
  // A contract's answer to a read-only call of `data_hex`.
  std::string call(const std::string& to, const std::string& data_hex);

 private:
  AnvilChain();

  std::string ready_file_;
  ChildServer child_;
  std::string quote_token_;
  std::string launchpad_;
  std::string snapshot_;
};

}  // namespace vmr::testing
