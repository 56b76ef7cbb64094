// The outcome of the send engine and its report on standard error, with the protocol program's
// error codes (6000-6030) decoded from program logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

class Settings;

// A transaction handed to the node (taken, or without a readable answer): what it takes to follow
// it further as the send engine follows its own (follow_sent_transaction).
struct SentTransaction {
  Signature signature;
  std::string wire;  // the signed bytes in base64, to hand in the same transaction again
  std::optional<uint64_t> last_valid_block_height;  // that came with its blockhash
};

enum class SendFailureKind : uint8_t {
  build = 0,
  simulation = 1,  // the simulation request failed, or the pre-flight failed at transaction level
  preflight_program = 2,  // the pre-flight failed inside a program
  rpc = 3,                // blockhash, send or network failure
  on_chain = 4,           // the transaction executed and failed
  // The node already held this exact transaction (same blockhash, instructions and signers)
  // before it was first sent: an earlier identical one landed, and nothing new was sent.
  already_processed = 5,
};

struct SendResult {
  enum class Tag : uint8_t { sent = 0, simulated = 1, failed = 2 };
  Tag tag = Tag::failed;

  // sent (and failed of kind on_chain: the transaction that ran and failed)
  Signature signature;
  bool confirmed = false;
  // Every signature submitted for this action, when an outcome is unknown (any of them may land).
  std::vector<Signature> submitted;
  bool outcome_unknown = false;
  // With outcome_unknown, the last transaction submitted, which a caller may follow further
  // (none after Ctrl-C).
  std::optional<SentTransaction> open;
  // Ctrl-C stopped the action: with `outcome_unknown` while something was sent, else as a failure
  // with nothing sent.
  bool interrupted = false;

  // simulated
  uint64_t units_consumed = 0;
  std::vector<std::string> logs;
  bool success = false;

  // failed
  std::string_view message;
  SendFailureKind kind = SendFailureKind::build;

  static SendResult sent(const Signature& sig, bool confirmed);
  static SendResult simulated(uint64_t units, std::vector<std::string> logs, bool success);
  static SendResult failed(std::string_view message, SendFailureKind kind);
};

// interrupted -> Interrupted, whatever the rest;
// failed -> TransactionFailed (RpcError for a failure of kind rpc: the node could not be asked;
// AlreadyProcessed for one of kind already_processed);
// simulated -> none when it succeeded, else SimulationFailed; sent -> none when confirmed, else
// ConfirmationTimeout.
std::optional<Error> send_result_to_error(const SendResult& result);

// The report after a send, with the explorer link of `settings` (explorer_tx_url) and the network
// name it is shown for. A simulation that would succeed ends with "Transaction would succeed. "
// and `to_execute`: how the command sends for real (a command that simulates unless told to send
// names its own switch).
void print_send_result(const SendResult& result, const Settings& settings, std::string_view network,
                       std::string_view to_execute = "Remove --dry-run to execute.");

void print_signature_field(std::string_view text);
void print_indented_line(std::string_view text);
void print_description_field(std::string_view text);

struct ProgramErrorInfo {
  std::string_view category;
  std::string_view message;
};
// Category and message of a protocol error code; "UNKNOWN" for codes without an entry.
ProgramErrorInfo program_error_info(uint32_t code);

// The first protocol error code named by the log lines ("Error: 6004" or
// "custom program error: 0x1771"), if any.
std::optional<uint32_t> scan_program_error_code(const std::vector<std::string>& logs);

// The explorer link of a transaction: <explorer>/tx/<signature>, the explorer (the ExplorerUrl of
// `settings`, the command's) shown redacted (redact_url) and the signature whole.
std::string explorer_tx_url(const Settings& settings, std::string_view signature);

}  // namespace vmr
