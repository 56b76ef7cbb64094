/*
 * Searches the text of one C source for patterns and appends a readable report to `out`; the
 * source is never compiled, so verdicts rest on spelling. The handler scans start at the dispatch
 * switch: case labels give names, names lead to bodies found by matching braces, and each body is
 * then searched by itself. The scans of error codes and of maths properties search the whole
 * source instead. Some scans only describe their findings and still succeed, while others return
 * an error for a failed or impossible check. The report is written before such an error is
 * returned, so `out` explains the failure.
 */
#include "agents/audit/audit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/strings.hpp"

namespace vmr::audit {
namespace {

// Searched for exactly as spelled: other spacing or another parameter name yields no handlers at
// all.
constexpr std::string_view kEntrypoint = "uint64_t entrypoint(const uint8_t *input)";
// Largest distance in bytes, from start to start, between a case label and the `return ` taken as
// its own.
constexpr size_t kCaseReturnReach = 200;
// Limit for a built key expression with the five bytes of `->key` included, which leaves 155 for
// the name before it.
constexpr size_t kKeyFieldBuffer = 160;
// Arguments past the sixteenth are dropped, so `back()` of a longer call is its sixteenth
// argument, not its last.
constexpr size_t kMaxCallArgs = 16;
// Below this count the transfer scan fails. Its message spells out the 10 as text, so the two
// change together.
constexpr uint64_t kMinSignedTransfers = 10;
constexpr std::string_view kLineBlanks = " \t";
// Includes the line feed because a cut statement may begin at one and arguments may span lines.
constexpr std::string_view kStatementBlanks = " \n\t";

// Plain range tests do not depend on the locale and are defined for bytes above 127, which may be
// negative as `char`.
bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The leading decimal digits of `text` as u32; 0 when they do not fit.
uint32_t leading_u32(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_decimal_digit(text[n])) ++n;
  uint32_t value = 0;
  // An empty range and a number above 4294967295 both set `ec`, so both give 0.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + n, value);
  return ec == std::errc{} ? value : 0;
}

// The offset of the start of the line that holds `pos` inside `text`.
size_t line_start_of(std::string_view text, size_t pos) {
  // The search begins one byte before `pos`, so a line feed at `pos` itself belongs to the line it
  // ends. At 0 there is no byte before, and subtracting would wrap around.
  const size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The body of the handler `name` and the line of its definition, when one is found.
std::optional<AuditHandler> find_definition(std::string_view source, std::string_view name) {
  for (size_t at = source.find(name); at != std::string_view::npos;
       at = source.find(name, at + 1)) {
    // A match inside a longer identifier is no definition, nor is one at offset 0, where no return
    // type can stand before it.
    if (at == 0 || is_ident_char(source[at - 1])) continue;
    size_t paren = at + name.size();
    while (paren < source.size() && source[paren] == ' ') ++paren;
    // This also checks where the name ends: searching for `foo`, the text `foo_bar(` stops at `_`
    // and is passed over.
    if (paren >= source.size() || source[paren] != '(') continue;
    const size_t start = line_start_of(source, at);
    const std::string_view lead = source.substr(start, at - start);
    // The text before the name on its line tells a call from a definition, as in `case D_X: return
    // foo(`.
    if (contains(lead, "case ") || contains(lead, "return ")) continue;
    // The return type or `static` must stand on the same line as the name; a definition split
    // after its type is not found.
    if (!contains(lead, "static") && !contains(lead, "uint64_t")) continue;
    const size_t open = source.find('{', paren);
    if (open == std::string_view::npos) continue;
    if (contains(source.substr(paren, open - paren), ";")) continue;  // a prototype
    int depth = 0;
    size_t close = std::string_view::npos;
    // Depth returns to 0 at the brace that closes the body: `{ if (x) { y; } }` goes 1, 2, 1, 0.
    for (size_t i = open; i < source.size(); ++i) {
      if (source[i] == '{') {
        ++depth;
      } else if (source[i] == '}' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close == std::string_view::npos) continue;
    // Counts the line feeds before the definition's line; the one added below makes the number
    // start from 1.
    const auto line = static_cast<size_t>(std::count(source.begin(), source.begin() + start, '\n'));
    return AuditHandler{name, source.substr(open, close - open + 1), line + 1};
  }
  return std::nullopt;
}

// Occurrences of `name` as a whole identifier.
size_t count_identifier(std::string_view text, std::string_view name) {
  size_t n = 0;
  // Advances by one byte, not by the name's length, and tests both neighbours: `ERR_A` is not
  // counted in `ERR_AB` or `MY_ERR_A`.
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool before = at > 0 && is_ident_char(text[at - 1]);
    const size_t end = at + name.size();
    const bool after = end < text.size() && is_ident_char(text[end]);
    if (!before && !after) ++n;
  }
  return n;
}

// The source with block comments replaced by one space each and line comments removed up to
// their line feed.
std::string strip_comments(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  size_t i = 0;
  while (i < source.size()) {
    if (source.substr(i, 2) == "/*") {
      const size_t end = source.find("*/", i + 2);
      out += ' ';
      i = end == std::string_view::npos ? source.size() : end + 2;
    } else if (source.substr(i, 2) == "//") {
      const size_t end = source.find('\n', i);
      // Stops at the line feed, not past it, so the next turn copies it and the lines stay
      // separate.
      i = end == std::string_view::npos ? source.size() : end;
    } else {
      out += source[i++];
    }
  }
  return out;
}

std::string_view identifier_at(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && is_ident_char(text[end])) ++end;
  return text.substr(pos, end - pos);
}

// The identifier that ends just before `pos`.
std::string_view identifier_before(std::string_view text, size_t pos) {
  size_t start = pos;
  while (start > 0 && is_ident_char(text[start - 1])) --start;
  return text.substr(start, pos - start);
}

// Keeps the order of first appearance, which is the order the report prints.
void add_once(std::vector<std::string_view>& names, std::string_view name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

// The account expression of `uint8_t *<ident> = <account>->data...;` in `body`.
std::optional<std::string_view> data_pointer_account(std::string_view body,
                                                     std::string_view ident) {
  const std::string decl = "uint8_t *" + std::string(ident);
  for (size_t at = body.find(decl); at != std::string_view::npos; at = body.find(decl, at + 1)) {
    size_t eq = at + decl.size();
    while (eq < body.size() && body[eq] == ' ') ++eq;
    // Requiring `=` after the spaces rejects longer names: looking for `buf`, the declaration of
    // `buf2` fails here.
    if (eq >= body.size() || body[eq] != '=') continue;
    // With no semicolon `find` gives npos, and the minimum then takes the rest of the body.
    const size_t semi = std::min(body.find(';', eq), body.size());
    const std::string_view init = body.substr(eq + 1, semi - eq - 1);
    // For `uint8_t *d = pool->data;` the text before the arrow gives the account `pool`. A
    // declaration without `->data` is passed over and a later one may still match.
    const size_t data = init.find("->data");
    if (data == std::string_view::npos) continue;
    return trim(init.substr(0, data), kLineBlanks);
  }
  return std::nullopt;
}

// One byte offset of one account, gathered over all handlers. The account is compared as written,
// so the same account under another variable name forms a separate entry.
struct OffsetUse {
  std::string_view account;
  uint32_t offset = 0;
  // Handlers that use the byte on a line with an `if` before it.
  std::vector<std::string_view> guards;
  // Handlers that assign to the byte.
  std::vector<std::string_view> writers;
};

// The arguments of the call whose text starts after its opening parenthesis at `open_end`; none
// when the call is not closed. `end` is set past the closing parenthesis.
std::optional<std::vector<std::string_view>> call_arguments(std::string_view body, size_t open_end,
                                                            size_t& end) {
  // Starts at 1 because the call's own opening parenthesis lies before `open_end`; reaching 0
  // therefore means the call is closed.
  int parens = 1;
  int brackets = 0;
  std::vector<std::string_view> args;
  size_t arg_start = open_end;
  for (size_t i = open_end; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (--parens == 0) {
        if (args.size() < kMaxCallArgs) {
          args.push_back(trim(body.substr(arg_start, i - arg_start), kStatementBlanks));
        }
        end = i + 1;
        return args;
      }
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      // Only a comma at the call's own level separates arguments: `f(a, b), c[i], 1)` gives `f(a,
      // b)`, `c[i]` and `1`.
      --brackets;
    } else if (c == ',' && parens == 1 && brackets == 0) {
      if (args.size() < kMaxCallArgs) {
        args.push_back(trim(body.substr(arg_start, i - arg_start), kStatementBlanks));
      }
      arg_start = i + 1;
    }
  }
  return std::nullopt;
}

// Whether the transfer source's key is visibly bound in the handler's body.
bool source_bound(std::string_view body, std::string_view source) {
  std::string key;
  // An array element is taken as a struct, so `accs[3]` is looked for as `accs[3].key`; a plain
  // name is taken as a pointer and looked for with `->key`.
  if (contains(source, "[")) {
    key = std::string(source) + ".key";
  } else if (auto field = format_key_field(source)) {
    key = *field;
  }
  // The key stays empty when the name is too long for `format_key_field`. The empty text would be
  // found in any body, hence the test.
  if (!key.empty() && contains(body, key)) return true;
  // Second way to be bound: the source is a local pointer set from other accounts. With `*src =
  // flip ? a : b;`, finding `a->key` or `b->key` in the body is enough.
  std::string assign = "*";
  assign += source;
  assign += " =";
  const size_t at = body.find(assign);
  if (at == std::string_view::npos) return false;
  const size_t from = at + assign.size();
  const size_t semi = std::min(body.find(';', from), body.size());
  const std::string_view init = body.substr(from, semi - from);
  for (size_t i = 0; i < init.size();) {
    const char c = init[i];
    // A digit cannot start an identifier, so numbers in the initialiser are stepped over until a
    // letter or underscore appears.
    const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!starts) {
      ++i;
      continue;
    }
    const std::string_view ident = identifier_at(init, i);
    if (contains(body, std::string(ident) + "->key")) return true;
    i += ident.size();
  }
  return false;
}

}  // namespace

// Walks from the entry point's signature to the end of the source, pairing each `case D_` label
// with the next `return ` and taking the called name up to its parenthesis. Handlers come back in
// dispatch order, each name once; a name without a definition is left out.
std::vector<AuditHandler> audit_parse_entrypoint(std::string_view source) {
  std::vector<AuditHandler> handlers;
  size_t pos = source.find(kEntrypoint);
  if (pos == std::string_view::npos) return handlers;
  for (;;) {
    const size_t label = source.find("case D_", pos);
    if (label == std::string_view::npos) break;
    const size_t ret = source.find("return ", label);
    if (ret == std::string_view::npos) break;
    // The return found is too far off to belong to this label, so only the label is stepped over,
    // and the next label may still claim that return.
    if (ret - label > kCaseReturnReach) {
      pos = label + 7;
      continue;
    }
    const size_t name_start = ret + 7;
    // Continuing behind the return makes labels that fall through to it count once: `case D_A:
    // case D_B: return h(x);` gives the one handler `h`.
    pos = name_start;
    const size_t paren = source.find('(', name_start);
    if (paren == std::string_view::npos) break;
    const std::string_view name = trim(source.substr(name_start, paren - name_start), kLineBlanks);
    if (name.empty() ||
        std::ranges::any_of(handlers, [&](const AuditHandler& h) { return h.name == name; })) {
      continue;
    }
    if (auto handler = find_definition(source, name)) handlers.push_back(*handler);
  }
  return handlers;
}

// Finds the tokens in order with any blanks, or none, between them, so `a*b` and `a  *  b` both
// match. Tokens are compared as plain text, so the first may begin and the last may end inside a
// longer word. An empty list matches.
bool match_token_sequence(std::string_view text, std::initializer_list<std::string_view> tokens) {
  if (tokens.size() == 0) return true;
  const std::string_view first = *tokens.begin();
  for (size_t at = text.find(first); at != std::string_view::npos; at = text.find(first, at + 1)) {
    size_t pos = at + first.size();
    bool all = true;
    for (auto it = tokens.begin() + 1; it != tokens.end(); ++it) {
      while (pos < text.size() && contains(" \t\r\n", std::string_view(&text[pos], 1))) ++pos;
      // `pos` grows only over text that was matched, so it never passes the end and `substr`
      // cannot throw.
      if (text.substr(pos, it->size()) != *it) {
        all = false;
        break;
      }
      pos += it->size();
    }
    if (all) return true;
  }
  return false;
}

// Adds one line to the report and counts a failure without stopping, so the caller can run its
// remaining checks and decide at the end.
void audit_print_check(std::string& out, uint32_t& failures, std::string_view name, bool pass,
                       std::string_view detail) {
  out += pass ? "  [PASS] " : "  [FAIL] ";
  out += name;
  if (!detail.empty()) {
    out += " — ";
    out += detail;
  }
  out += '\n';
  if (!pass) ++failures;
}

// Fails instead of cutting the name short: 155 bytes still fit, 156 give NoSpaceLeft.
Result<std::string> format_key_field(std::string_view text) {
  if (text.size() + 5 > kKeyFieldBuffer) return fail(Error::NoSpaceLeft);
  return std::string(text) + "->key";
}

// Lists the statements that load through an account's data pointer, in handlers that move value
// and show no sign of an ownership or derivation check. Findings appear only in the text; the
// result is a success either way.
Result<void> audit_handlers(std::string_view source, std::string& out) {
  const std::vector<AuditHandler> handlers = audit_parse_entrypoint(source);
  out += fmt::format("handlers checked: {}\n", handlers.size());
  bool reported = false;
  for (const AuditHandler& h : handlers) {
    // Without one of these texts the handler shows no transfer, mint, burn or lamport access, and
    // is not looked at further.
    const bool has_outcome = std::ranges::any_of(
        std::initializer_list<std::string_view>{"->lamports", "cpi_xfer", "cpi_sol_xfer",
                                                "cpi_mint", "cpi_burn"},
        [&](std::string_view p) { return contains(h.body, p); });
    if (!has_outcome) continue;
    // One of these texts anywhere in the body is enough to pass over the whole handler, whichever
    // account it concerns.
    if (contains(h.body, "is_prog_owner") || contains(h.body, "&expected") ||
        contains(h.body, "vrfy_pool")) {
      continue;
    }
    std::vector<std::string_view> statements;
    for (size_t at = h.body.find("->data + "); at != std::string_view::npos;
         at = h.body.find("->data + ", at + 1)) {
      // Only the exact name `p` is passed over; `pp->data + ` is still examined.
      if (identifier_before(h.body, at) == "p") continue;
      const size_t nl = at == 0 ? std::string_view::npos : h.body.rfind('\n', at - 1);
      const size_t start = nl == std::string_view::npos ? 0 : nl;
      const size_t end = std::min(h.body.find(';', at), h.body.size());
      const std::string_view statement = h.body.substr(start, end - start);
      // Keeps loads only. `x = *(uint64_t *)(a->data + 8)` is listed, while `*(uint64_t *)(a->data
      // + 8) = x` holds `) =` and is a store.
      if (!contains(statement, "*(") || contains(statement, ") =")) continue;
      statements.push_back(trim(statement, kStatementBlanks));
    }
    if (statements.empty()) continue;
    if (!reported)
      out += "\n*** handler(s) reading DECISION DATA from an unverified account ***\n\n";
    reported = true;
    out += fmt::format("  {}  (line {})\n", h.name, h.line);
    for (std::string_view s : statements) out += fmt::format("      {}\n", s);
    out +=
        "      no is_prog_owner, no PDA derivation: this account's contents\n"
        "      are attacker-chosen, and the handler computes an outcome from them.\n\n";
  }
  if (!reported) {
    out +=
        "\nno handler MATCHED this scan: none reads decision data from an\n"
        "account without a nearby is_prog_owner or PDA derivation.\n"
        "That is a heuristic, not a proof: verification reached through a\n"
        "helper, an alias, or a runtime path is invisible to it.\n";
  }
  return {};
}

// Collects the `ERR_` defines, lists those with no second mention, then compares their numeric
// values. Unused and unreadable codes are only reported; a missing base or two equal values are
// errors.
Result<void> audit_sweep(std::string_view source, std::string& out) {
  struct Code {
    std::string_view name;
    // Raw is a plain number, Relative an offset from ERR_BASE, and Unparsed anything else, which
    // has no value to compare.
    enum class Form { Raw, Relative, Unparsed } form = Form::Unparsed;
    uint32_t value = 0;
  };
  std::vector<Code> codes;
  // Kept apart from the value, since 0 may be a real base and could not mark a missing one.
  bool base_defined = false;
  uint32_t base = 0;
  for (size_t start = 0; start < source.size();) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    const std::string_view line = trim(source.substr(start, end - start), kLineBlanks);
    start = end + 1;
    if (!line.starts_with("#define ERR_")) continue;
    // Offset 8 is just behind `#define `, so the name includes its `ERR_`.
    const std::string_view name = identifier_at(line, 8);
    const std::string_view rest = trim(line.substr(8 + name.size()), kLineBlanks);
    // The base is compared as a whole name and never enters `codes`, so it is neither counted nor
    // checked for use; `ERR_BASE_X` would be an ordinary code.
    if (name == "ERR_BASE") {
      if (!rest.empty() && is_decimal_digit(rest[0])) {
        base_defined = true;
        base = leading_u32(rest);
      }
      continue;
    }
    Code code{name};
    // Looked for in the whole line because the value may be parenthesised: `#define ERR_X
    // (ERR_BASE + 7)` becomes Relative with value 7.
    const size_t rel = line.find("ERR_BASE + ");
    if (rel != std::string_view::npos && rel + 11 < line.size() &&
        is_decimal_digit(line[rel + 11])) {
      code.form = Code::Form::Relative;
      code.value = leading_u32(line.substr(rel + 11));
    } else if (!rest.empty() && is_decimal_digit(rest[0])) {
      code.form = Code::Form::Raw;
      code.value = leading_u32(rest);
    }
    codes.push_back(code);
  }
  out += fmt::format("error codes defined: {}\n", codes.size());

  // Comments go first, so a code mentioned only in a comment does not count as used.
  const std::string stripped = strip_comments(source);
  bool unused = false;
  for (const Code& c : codes) {
    // The define itself is one occurrence, so two are needed to show a use elsewhere.
    if (count_identifier(stripped, c.name) >= 2) continue;
    if (!unused) {
      out +=
          "\n*** declared but never returned ***\n"
          "    each is EITHER a check never written OR one a structural fix made\n"
          "    unnecessary. This tool cannot tell which -- read the handler.\n\n";
    }
    unused = true;
    out += fmt::format("  {}\n", c.name);
  }
  if (!unused) out += "\nevery error code is returned somewhere.\n";

  auto count_form = [&](Code::Form f) {
    return static_cast<size_t>(std::ranges::count(codes, f, &Code::form));
  };
  const size_t raw = count_form(Code::Form::Raw);
  const size_t relative = count_form(Code::Form::Relative);
  const size_t unparsed = count_form(Code::Form::Unparsed);
  // Must come before any values are resolved, since `base` is still 0 here and relative codes
  // would be compared by their bare offsets.
  if (relative > 0 && !base_defined) {
    out += fmt::format(
        "\n*** CANNOT CHECK: ERR_BASE is not defined in this file ***\n"
        "  {} code(s) are written as (ERR_BASE + N) and cannot be resolved.\n"
        "  Comparing them against a base of 0 would collide every one of them\n"
        "  with the raw-valued codes and report collisions that do not exist.\n"
        "  No collision verdict is given. Point this at a file that defines ERR_BASE.\n\n",
        relative);
    return fail(Error::MissingErrBase);
  }
  if (unparsed > 0) {
    out += fmt::format("\n*** {} CODE(S) HAVE NO PARSEABLE VALUE — not collision-checked ***\n",
                       unparsed);
    for (const Code& c : codes) {
      if (c.form == Code::Form::Unparsed) out += fmt::format("  {}\n", c.name);
    }
    out +=
        "  A code the parser cannot read is invisible to the collision check.\n"
        "  Teach the parser its form; do not let the denominator shrink quietly.\n";
  }
  struct Resolved {
    std::string_view name;
    uint64_t value;
  };
  std::vector<Resolved> resolved;
  for (const Code& c : codes) {
    if (c.form == Code::Form::Raw) resolved.push_back({c.name, c.value});
  }
  for (const Code& c : codes) {
    // Added in 64 bits, so a large base cannot wrap onto a small raw code. With a base of 100,
    // `ERR_BASE + 5` collides with a raw 105.
    if (c.form == Code::Form::Relative) resolved.push_back({c.name, uint64_t{base} + c.value});
  }
  bool collided = false;
  for (size_t i = 0; i < resolved.size(); ++i) {
    // Starting behind `i` compares each pair once; three codes with the same value give three
    // lines.
    for (size_t j = i + 1; j < resolved.size(); ++j) {
      if (resolved[i].value != resolved[j].value) continue;
      if (!collided) out += "\n*** COLLIDING CODES ***\n";
      collided = true;
      out += fmt::format("  {} and {} both resolve to {}\n", resolved[i].name, resolved[j].name,
                         resolved[i].value);
    }
  }
  if (collided) return fail(Error::CollidingErrorCodes);
  out += fmt::format(
      "\nno numeric collisions ({} of {} codes compared: {} raw, {} relative to ERR_BASE={}).\n",
      resolved.size(), codes.size(), raw, relative, base);
  return {};
}

// Notes for each literal index into a data pointer which handlers test it and which assign it,
// then reports offsets tested by one handler and written by another. Findings do not make the
// result an error.
Result<void> audit_offsets(std::string_view source, std::string& out) {
  const std::vector<AuditHandler> handlers = audit_parse_entrypoint(source);
  out += fmt::format("handlers analysed: {}\n", handlers.size());
  std::vector<OffsetUse> uses;
  for (const AuditHandler& h : handlers) {
    const std::string_view body = h.body;
    for (size_t at = body.find('['); at != std::string_view::npos; at = body.find('[', at + 1)) {
      const std::string_view ident = identifier_before(body, at);
      if (ident.empty()) continue;
      const size_t close = body.find(']', at);
      if (close == std::string_view::npos) continue;
      const std::string_view digits = body.substr(at + 1, close - at - 1);
      // Only plain decimal indexes are followed; `d[i]` or `d[OFF + 1]` has no number to compare
      // between handlers.
      if (digits.empty() || !std::ranges::all_of(digits, is_decimal_digit)) continue;
      uint32_t offset = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
      if (ec != std::errc{}) continue;
      // Ties the local pointer back to its account, so handlers that name their pointers
      // differently still meet at the same entry. Arrays without such a declaration are dropped.
      auto account = data_pointer_account(body, ident);
      if (!account) continue;
      size_t next = close + 1;
      while (next < body.size() && body[next] == ' ') ++next;
      // A single `=` after the bracket is a write: `d[8] = 1` counts as one, `d[8] == 1` does not.
      const bool write = next < body.size() && body[next] == '=' &&
                         !(next + 1 < body.size() && body[next + 1] == '=');
      if (!write) {
        const std::string_view lead =
            body.substr(line_start_of(body, at), at - line_start_of(body, at));
        // A read counts as a guard only when an `if` stands before it on the same line; other
        // reads are ignored.
        if (!contains(lead, "if (") && !contains(lead, "if(")) continue;
      }
      auto use = std::ranges::find_if(
          uses, [&](const OffsetUse& u) { return u.account == *account && u.offset == offset; });
      if (use == uses.end()) {
        uses.push_back({*account, offset, {}, {}});
        // `push_back` may move the elements and invalidate the iterator, so it is taken again.
        use = uses.end() - 1;
      }
      add_once(write ? use->writers : use->guards, h.name);
    }
  }
  bool reported = false;
  for (const OffsetUse& u : uses) {
    if (u.guards.empty()) continue;
    std::vector<std::string_view> others;
    for (std::string_view w : u.writers) {
      // A handler that also tests the offset is no outsider. If `h1` tests and writes it and `h2`
      // only writes it, the report names `h2`.
      if (std::ranges::find(u.guards, w) == u.guards.end()) others.push_back(w);
    }
    if (others.empty()) continue;
    if (!reported) {
      out +=
          "\n*** GUARD CLEARED ELSEWHERE ***\n"
          "    an offset used as a guard by one handler and written by another\n\n";
    }
    reported = true;
    out += fmt::format("  {}+{}\n      guarded by:", u.account, u.offset);
    for (std::string_view g : u.guards) out += fmt::format(" {}", g);
    out += "\n      also written by:";
    for (std::string_view w : others) out += fmt::format(" {}", w);
    out += '\n';
  }
  if (!reported) {
    out +=
        "\nno OFFSET MATCHED this scan: none is guarded by one handler and\n"
        "written by another. Same caveat -- a heuristic over literal offsets,\n"
        "blind to indirection through a pointer or a macro.\n";
  }
  return {};
}

// Checks the price table by its numbers and the remaining properties by the presence or absence of
// certain texts. All checks run before the result is decided, so one report shows every failure.
Result<void> audit_math_props(std::string_view source, std::string& out) {
  uint32_t failures = 0;
  const size_t table = source.find("SQRT_PRICE_TABLE[11]");
  if (table == std::string_view::npos) {
    audit_print_check(out, failures, "P1 table present", false, "SQRT_PRICE_TABLE[11] not found");
  } else {
    std::vector<uint64_t> entries;
    const size_t open = source.find('{', table);
    // With no opening brace, `close` becomes npos as well and the entry list stays empty, which
    // P1a then reports.
    const size_t close = open == std::string_view::npos ? open : source.find('}', open);
    if (close != std::string_view::npos) {
      const std::string_view inside = source.substr(open + 1, close - open - 1);
      // Sixteen entries are enough to tell a longer table from one of eleven.
      for (size_t i = 0; i < inside.size() && entries.size() < 16;) {
        if (!is_decimal_digit(inside[i])) {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < inside.size() && is_decimal_digit(inside[end])) ++end;
        // Only numbers with the ULL suffix are entries; other digits between the braces are passed
        // over.
        if (inside.substr(end, 3) == "ULL") {
          uint64_t value = 0;
          auto [ptr, ec] = std::from_chars(inside.data() + i, inside.data() + end, value);
          // A number too large for 64 bits becomes 0, which breaks the rising order unless it is
          // the first entry.
          entries.push_back(ec == std::errc{} ? value : 0);
        }
        i = end;
      }
    }
    const bool eleven = entries.size() == 11;
    audit_print_check(out, failures, "P1a table has 11 entries", eleven,
                      eleven ? "" : "wrong count");
    bool monotone = true;
    // Equal neighbours fail too. With fewer than two entries there is nothing to compare and this
    // passes, leaving the count check to fail.
    for (size_t i = 1; i < entries.size(); ++i) monotone = monotone && entries[i] > entries[i - 1];
    audit_print_check(out, failures, "P1b table strictly monotone", monotone,
                      monotone ? "" : "non-monotone (this is F1)");
    // The loop below reads eleven entries by index, so it must not run on a table of another
    // length.
    if (eleven) {
      double worst = 0;
      for (size_t i = 0; i < 11; ++i) {
        // Entries stand 100 ticks apart from -500 to 500; entry 5 is tick 0, where the expected
        // value is exactly 2^63.
        const double tick = -500.0 + 100.0 * static_cast<double>(i);
        const double expected = std::ldexp(1.0, 63) * std::pow(1.0001, tick / 2);
        worst = std::max(worst, std::fabs(static_cast<double>(entries[i]) - expected) / expected);
      }
      const bool within = worst < 0.0005;
      audit_print_check(out, failures, "P1c table within 0.05% of Q63*1.0001^(tick/2)", within,
                        within ? "" : "tolerance exceeded");
    }
  }
  size_t tick = source.find("uint64_t tick_to_sqrt");
  // Prefers the text with the return type; any mention of the name is the fallback, and the window
  // then starts there.
  if (tick == std::string_view::npos) tick = source.find("tick_to_sqrt");
  if (tick == std::string_view::npos) {
    audit_print_check(out, failures, "P2 tick_to_sqrt present", false, "not found");
  } else {
    // Limits the search to the 4000 bytes from the match, so the same calls much further on do not
    // satisfy the check.
    const std::string_view window = source.substr(tick, 4000);
    const bool wide =
        contains(window, "u128_mul(diff") && contains(window, "u128_div64(u128_mul(diff");
    audit_print_check(out, failures, "P2 tick_to_sqrt interp uses u128_mul(diff, frac)", wide,
                      wide ? "" : "raw diff*frac can overflow u64 (F2)");
  }
  // Passes on absence: a source without this product at all also satisfies P3, whereas P4 needs
  // its comparison to be present.
  const bool p3 = !match_token_sequence(source, {"unclaimed", "*", "ecfg->exp_decay_bps"});
  audit_print_check(out, failures, "P3 migclm exp-vest claim uses u128 (no raw unclaimed*bps)", p3,
                    p3 ? "" : "raw u64 multiply overflows (F3)");
  const bool p4 = match_token_sequence(source, {"edecay", ">", "BPS_SCALE"});
  audit_print_check(out, failures, "P4 migcfg bounds exp_decay_bps <= BPS_SCALE", p4,
                    p4 ? "" : "unbounded exp_decay_bps -> over-claim drain (F4)");
  // Needs the 64-bit quotient and the comparison with the 32-bit maximum, and no direct assignment
  // back to `price`. At a price of 232 the quotient is 4310344827, above 4294967295; at 233 it is
  // 4291845493 and fits.
  const bool p5 =
      contains(source, "uint64_t inv = 1000000000000UL / price") &&
      contains(source, "inv > 0xFFFFFFFF") &&
      !match_token_sequence(source, {"price", "=", "1000000000000UL", "/", "price", ";"});
  audit_print_check(out, failures, "P5 updstats clamps inverted price (no u32 truncation)", p5,
                    p5 ? "" : "1e12/price truncated into uint32_t (F6)");
  out += '\n';
  if (failures > 0) {
    out += fmt::format("MATH PROPS: {} FAILED\n", failures);
    return fail(Error::MathPropRegression);
  }
  out += "MATH PROPS: all properties hold\n";
  return {};
}

// Examines calls whose last argument is `1` and reports sources whose key is not visibly tied to
// the handler. An unbound source is only reported; finding too few such calls is the error, as it
// suggests that the scan no longer recognises the code.
Result<void> audit_xfer_src(std::string_view source, std::string& out) {
  const std::vector<AuditHandler> handlers = audit_parse_entrypoint(source);
  uint64_t scanned = 0;
  bool reported = false;
  for (const AuditHandler& h : handlers) {
    const std::string_view body = h.body;
    constexpr std::string_view kCall = "cpi_xfer(";
    for (size_t at = body.find(kCall); at != std::string_view::npos;) {
      size_t end = 0;
      auto args = call_arguments(body, at + kCall.size(), end);
      // A call that never closes leaves no reliable place to continue from, so the rest of this
      // body is given up.
      if (!args) break;
      // Set before the tests below, because their `continue` relies on it to reach the next call.
      // Searching from `end` passes over calls nested in the arguments.
      at = body.find(kCall, end);
      if (args->size() < 8 || args->back() != "1") continue;
      ++scanned;
      std::string_view src = args->front();
      // `&accs[3]` is examined as `accs[3]`, the form `source_bound` expects.
      if (src.starts_with('&')) src.remove_prefix(1);
      if (source_bound(body, src)) continue;
      if (!reported) {
        out += "\n*** PDA-signed cpi_xfer sources worth reading (heuristic, not a verdict) ***\n\n";
      }
      reported = true;
      out += fmt::format(
          "  {}  (line {}): source `{}` — its `->key` does not appear in this\n"
          "      handler, so a direct pk_eq/derivation binding is not visible.\n\n",
          h.name, h.line, src);
      // One report per handler: its later calls are neither examined nor added to `scanned`.
      break;
    }
  }
  out += fmt::format("PDA-signed cpi_xfer calls scanned: {}\n", scanned);
  // Tested even when sources were reported above, so an empty source or one without handlers fails
  // here and cannot pass as a scan with no findings.
  if (scanned < kMinSignedTransfers) {
    out += fmt::format(
        "GATE IS BROKEN, not clean: only {} PDA-signed cpi_xfer found (expected >=10).\n"
        "The cpi_xfer signature or the case-dispatch parser likely changed.\n",
        scanned);
    return fail(Error::AuditParserBroken);
  }
  if (!reported) {
    out +=
        "no PDA-signed cpi_xfer with an unbound source (heuristic: source ->key present in "
        "body).\n";
  }
  return {};
}

}  // namespace vmr::audit
