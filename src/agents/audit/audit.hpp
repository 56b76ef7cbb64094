// Static heuristics over one C source file of the protocol's on-chain program: text scans, not a
// C parser. The program's instruction handlers are found through the case labels of its
// entrypoint switch; each check then looks for a pattern that has caused real faults before. A
// check appends its human-readable report to a text and gives its verdict; a clean result of a
// heuristic says it is not a proof.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr::audit {

// One instruction handler; the views point into the source.
struct AuditHandler {
  std::string_view name;
  std::string_view body;  // from the opening brace to its matching closing brace
  size_t line = 0;        // 1-based line of the definition's name
};

// The handlers that the entrypoint's case labels return, each once, in label order; empty when
// the entrypoint is absent.
std::vector<AuditHandler> audit_parse_entrypoint(std::string_view source);

// Whether the tokens occur in order, each right after the one before (blanks, tabs and line ends
// between them skipped; no word boundaries required).
bool match_token_sequence(std::string_view text, std::initializer_list<std::string_view> tokens);

// "  [PASS] name" or "  [FAIL] name", " — detail" when the detail is not empty; a failure counts.
void audit_print_check(std::string& out, uint32_t& failures, std::string_view name, bool pass,
                       std::string_view detail);

// The text followed by "->key"; NoSpaceLeft past 160 bytes.
Result<std::string> format_key_field(std::string_view text);

// The five checks. Each appends its report to `out`.
Result<void> audit_handlers(std::string_view source, std::string& out);
Result<void> audit_sweep(std::string_view source, std::string& out);
Result<void> audit_offsets(std::string_view source, std::string& out);
Result<void> audit_math_props(std::string_view source, std::string& out);
Result<void> audit_xfer_src(std::string_view source, std::string& out);

}  // namespace vmr::audit
