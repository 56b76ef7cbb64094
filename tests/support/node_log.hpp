// The local node's record of transactions (GET /admin/log) as test values: each landed
// transaction's instructions with their programs, accounts (key and "s"/"w" flags as the layout
// tables write them) and data in lower-case hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::testing {

struct LoggedAccount {
  std::string pubkey;  // base58
  std::string flags;   // "sw", "s", "w" or "-"
  friend bool operator==(const LoggedAccount&, const LoggedAccount&) = default;
};

struct LoggedInstruction {
  std::string program;  // base58
  std::vector<LoggedAccount> accounts;
  std::string data;  // lower-case hex
  bool protocol = false;
};

struct LoggedTransaction {
  std::string kind;     // "send" or "simulate"
  bool landed = false;  // a send that was executed without an error
  std::string signature;
  // The lamports the fee payer (the first key) gained (negative: lost) in a send that ran, as the
  // node recorded its balances before and after; 0 for any other entry.
  int64_t payer_sol = 0;
  std::vector<LoggedInstruction> instructions;
};

// Parses the log text of LocalNode::log().
std::vector<LoggedTransaction> parse_node_log(std::string_view log_text);

// The instructions of every landed send, in order, optionally only the protocol's.
std::vector<LoggedInstruction> landed_instructions(std::string_view log_text, bool protocol_only);

// How many logged transactions of `kind` carry an instruction whose data begins with `hex_prefix`.
size_t count_transactions_with(std::string_view log_text, std::string_view kind,
                               std::string_view hex_prefix);

}  // namespace vmr::testing
