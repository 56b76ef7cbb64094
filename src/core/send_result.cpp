/*
 * Builds the three kinds of send outcome, prints them on standard error and maps them to the
 * command's error. The factories fill just the fields that belong to their tag and leave the rest
 * at their defaults, so readers of a result switch on the tag first. For a simulation with logs,
 * the report scans the lines for an error code and looks its category and text up in a fixed
 * table. Printing and error mapping are independent: neither changes the result, and neither calls
 * the other.
 */
#include "core/send_result.hpp"

#include <array>
#include <charconv>

#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// The views point at string literals, which live as long as the program, so a row's texts can be
// handed out by value without copying them.
struct ErrorRow {
  uint32_t code;
  std::string_view category;
  std::string_view message;
};

// The codes have a gap from 6020 to 6024, so a row's position is not its code minus 6000: 6025
// sits at index 20. Look rows up by code, as program_error_info does, never by index.
constexpr std::array kProgramErrors = {
    ErrorRow{6000, "POOL_STATE", "Pool is paused - operations temporarily disabled"},
    ErrorRow{6001, "PARAMETER_VALIDATION",
             "Invalid amplification coefficient - must be between 1 and 100,000"},
    ErrorRow{6002, "MATH_ERROR", "Math overflow or underflow detected"},
    ErrorRow{6003, "AMOUNT_VALIDATION", "Zero amount not allowed"},
    ErrorRow{6004, "AMOUNT_VALIDATION", "Slippage tolerance exceeded - output less than minimum"},
    ErrorRow{6005, "ACCOUNT_VALIDATION", "Invalid invariant calculation or PDA mismatch"},
    ErrorRow{6006, "AMOUNT_VALIDATION", "Insufficient liquidity in pool"},
    ErrorRow{6007, "ACCOUNT_VALIDATION", "Vault address mismatch"},
    ErrorRow{6008, "TIME_CONSTRAINT", "Operation expired or farming period ended"},
    ErrorRow{6009, "INITIALIZATION", "Account already initialized"},
    ErrorRow{6010, "AUTHORIZATION", "Unauthorized - signer is not the authority"},
    ErrorRow{6011, "PARAMETER_VALIDATION", "Ramp constraint violation - invalid amp change"},
    ErrorRow{6012, "TIME_CONSTRAINT", "Tokens are locked - unlock time not reached"},
    ErrorRow{6013, "FARMING", "Farming error - invalid operation or state"},
    ErrorRow{6014, "PROGRAM_ERROR", "Invalid account owner - account not owned by correct program"},
    ErrorRow{6015, "ACCOUNT_VALIDATION", "Invalid discriminator - account type mismatch"},
    ErrorRow{6016, "PROGRAM_ERROR",
             "CPI call failed - token transfer or other cross-program instruction failed"},
    ErrorRow{6017, "CAPACITY", "Orderbook or registry full - maximum capacity reached"},
    ErrorRow{6018, "SECURITY", "Circuit breaker triggered - abnormal activity detected"},
    ErrorRow{6019, "ORACLE",
             "Oracle price validation failed - price deviation too high or data stale"},
    ErrorRow{6025, "FLASH_LOAN", "Flash loan error - repayment failed or invalid operation"},
    ErrorRow{6026, "TIME_CONSTRAINT", "Operation on cooldown - minimum time delay not met"},
    ErrorRow{6027, "SECURITY", "MEV protection triggered - suspicious transaction pattern"},
    ErrorRow{6028, "ORACLE", "Stale data - oracle or timestamp too old"},
    ErrorRow{6029, "RANDOMNESS", "Lottery bias detected - unfair randomness"},
    ErrorRow{6030, "TIME_CONSTRAINT",
             "Minimum duration not met - position held for insufficient time"},
};

// The whole text as a u32 in `base` (digits only: no sign, prefix or blanks).
std::optional<uint32_t> parse_u32(std::string_view text, int base) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // from_chars succeeds on a leading run of digits, so the end pointer must be checked as well:
  // "6004x" parses as 6004 but stops before the x and is refused. Empty text and values above
  // 4294967295 come back as an error code.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

SendResult SendResult::sent(const Signature& sig, bool confirmed) {
  SendResult r;
  r.tag = Tag::sent;
  r.signature = sig;
  r.confirmed = confirmed;
  return r;
}

SendResult SendResult::simulated(uint64_t units, std::vector<std::string> logs, bool success) {
  SendResult r;
  r.tag = Tag::simulated;
  r.units_consumed = units;
  r.logs = std::move(logs);
  r.success = success;
  return r;
}

SendResult SendResult::failed(std::string_view message, SendFailureKind kind) {
  SendResult r;
  r.tag = Tag::failed;
  // Only the view is stored: the text behind `message` must outlive the result, which a string
  // literal does and a temporary string does not.
  r.message = message;
  r.kind = kind;
  return r;
}

std::optional<Error> send_result_to_error(const SendResult& result) {
  // Tested before the tag, because an interrupted send that is still unconfirmed would otherwise
  // come out as ConfirmationTimeout.
  if (result.interrupted) return Error::Interrupted;
  switch (result.tag) {
    case SendResult::Tag::failed:
      if (result.kind == SendFailureKind::rpc) return Error::RpcError;
      if (result.kind == SendFailureKind::already_processed) return Error::AlreadyProcessed;
      // The kinds build, simulation, preflight_program and on_chain all end here.
      return Error::TransactionFailed;
    case SendResult::Tag::simulated:
      if (result.success) return std::nullopt;
      return Error::SimulationFailed;
    case SendResult::Tag::sent:
      if (result.confirmed) return std::nullopt;
      return Error::ConfirmationTimeout;
  }
  // Each enumerator returns inside the switch, so this is reached only by a tag value outside the
  // enum, which then counts as a failure rather than a success.
  return Error::TransactionFailed;
}

ProgramErrorInfo program_error_info(uint32_t code) {
  for (const auto& row : kProgramErrors) {
    if (row.code == code) return {row.category, row.message};
  }
  return {"UNKNOWN", "Unknown Velmor error"};
}

// Lines are taken in order and the first code that parses wins. Within a line the decimal form is
// tried before the hexadecimal one, and a decimal marker followed by something else falls through
// to the hexadecimal search. The code is not limited to the table's range, so one without a row is
// returned too and is described as UNKNOWN.
std::optional<uint32_t> scan_program_error_code(const std::vector<std::string>& logs) {
  for (const std::string& line : logs) {
    std::string_view l = line;
    if (auto at = l.find("Error: "); at != std::string_view::npos) {
      // 7 is the length of "Error: ". Everything after the marker must be digits, up to the end of
      // the line.
      if (auto code = parse_u32(l.substr(at + 7), 10)) return code;
    }
    const std::string_view hex_marker = "custom program error: 0x";
    if (auto at = l.find(hex_marker); at != std::string_view::npos) {
      std::string_view rest = l.substr(at + hex_marker.size());
      // Unlike the decimal form, text may follow the hexadecimal code after a space: "1794 more"
      // is cut to "1794", which is 6036. Without a space, find gives npos and substr keeps the
      // whole rest.
      rest = rest.substr(0, rest.find(' '));
      if (auto code = parse_u32(rest, 16)) return code;
    }
  }
  return std::nullopt;
}

std::string explorer_tx_url(const Settings& settings, std::string_view signature) {
  return redact_url(settings.value(Setting::ExplorerUrl)) + "/tx/" + std::string(signature);
}

void print_signature_field(std::string_view text) { eprint("Signature: {}\n", text); }
// Log lines come from the node: their control bytes are neutralised before they reach a terminal.
void print_indented_line(std::string_view text) { eprint("  {}\n", sanitize_outside_line(text)); }
void print_description_field(std::string_view text) { eprint("Description: {}\n", text); }

void print_send_result(const SendResult& result, const Settings& settings, std::string_view network,
                       std::string_view to_execute) {
  switch (result.tag) {
    case SendResult::Tag::sent: {
      if (result.confirmed) {
        stderr_write("\n=== TRANSACTION CONFIRMED ===\n");
      } else {
        stderr_write("\n=== TRANSACTION SENT ===\n");
        stderr_write(result.interrupted
                         ? "(interrupted before it was confirmed: check the signature before "
                           "sending again)\n"
                         : "(confirmation pending or timed out)\n");
      }
      std::string sig = to_base58(result.signature);
      print_signature_field(sig);
      // explorer_tx_url ends at the signature, so the cluster query is added here.
      eprint("Explorer:  {}?cluster={}\n", explorer_tx_url(settings, sig), network);
      return;
    }
    case SendResult::Tag::failed:
      stderr_write("\n=== TRANSACTION FAILED ===\n");
      eprint("Error: {}\n", result.message);
      return;
    case SendResult::Tag::simulated:
      stderr_write("\n=== SIMULATION RESULT ===\n");
      eprint("Status:        {}\n", result.success ? "SUCCESS" : "FAILED");
      eprint("Compute Units: {}\n", result.units_consumed);
      if (!result.logs.empty()) {
        stderr_write("\nProgram Logs:\n");
        for (const auto& line : result.logs) print_indented_line(line);
        // `success` plays no part in this: the scan runs whenever there are logs.
        if (auto code = scan_program_error_code(result.logs)) {
          ProgramErrorInfo info = program_error_info(*code);
          eprint("\nDetected Error Code: {} ({})\n", *code, info.category);
          print_description_field(info.message);
        }
      }
      if (result.success) {
        eprint("\nTransaction would succeed. {}\n", to_execute);
      } else {
        // The closing line points to "the logs or note above", so a failure without logs needs
        // this note in their place.
        if (result.logs.empty()) {
          stderr_write(
              "\n(no program logs: a transaction-level error — e.g. insufficient rent, a "
              "missing/non-executable account, or an expired blockhash)\n");
        }
        stderr_write("\nTransaction would FAIL. See the logs or note above.\n");
      }
      return;
  }
}

}  // namespace vmr
