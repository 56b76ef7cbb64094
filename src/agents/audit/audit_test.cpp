// The five checks over small C fixtures, each to its exact report and verdict.
#include "agents/audit/audit.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agents/agents.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/vmr_process.hpp"

namespace vmr::audit {
namespace {

// Line 1 is the entrypoint's; a prototype at line 10, the definitions from line 11.
constexpr std::string_view kHandlers = R"(uint64_t entrypoint(const uint8_t *input) {
  switch (input[0]) {
    case D_PAY: return do_pay(input);
    case D_PAY_AGAIN: return do_pay(input);
    case D_SAFE: return  do_safe (input);
    case D_VIA_P: return do_via_p(input);
    case D_PROTO: return do_proto(input);
  }
}
static uint64_t do_proto(const uint8_t *input);
static uint64_t do_pay(const uint8_t *input) {
  uint64_t amount = *(uint64_t *)(acct->data + 8);
  *(uint64_t *)(acct->data + 16) = amount;
  cpi_xfer(a, b, amount);
  return 0;
}
static uint64_t do_safe(const uint8_t *input) {
  if (!is_prog_owner(acct)) return 1;
  uint64_t amount = *(uint64_t *)(acct->data + 8);
  cpi_xfer(a, b, amount);
}
static uint64_t do_via_p(const uint8_t *input) {
  uint64_t amount = *(uint64_t *)(p->data + 8);
  cpi_xfer(a, b, amount);
}
static uint64_t do_proto(const uint8_t *input) {
  acct->lamports -= *(uint64_t *)(vault->data + 16);
}
)";

// No entrypoint, so the parser finds no handler. audit_handlers and audit_offsets still succeed on
// this source with a count of 0, while audit_xfer_src turns the same emptiness into an error.
constexpr std::string_view kNoEntrypoint = "static uint64_t f(void) { return 0; }\n";

// The fixture has five case labels over four distinct handlers. The D_SAFE label puts extra blanks
// around the name, which must not end up in the parsed name.
TEST(AuditParse, HandlersFromTheCaseLabels) {
  const auto handlers = audit_parse_entrypoint(kHandlers);
  ASSERT_EQ(handlers.size(), 4u);  // do_pay once
  EXPECT_EQ(handlers[0].name, "do_pay");
  EXPECT_EQ(handlers[0].line, 11u);
  // The body view starts at the opening brace and ends at its matching closing brace, so the
  // checks can scan it without picking up text of a neighbouring function.
  EXPECT_TRUE(handlers[0].body.starts_with("{\n  uint64_t amount"));
  EXPECT_TRUE(handlers[0].body.ends_with("return 0;\n}"));
  EXPECT_EQ(handlers[1].name, "do_safe");
  EXPECT_EQ(handlers[3].name, "do_proto");
  // do_proto appears first as a prototype ending in a semicolon. Only the later occurrence has a
  // body, so both the view and the reported position must come from there.
  EXPECT_EQ(handlers[3].line, 26u);  // the definition, not the prototype
  EXPECT_TRUE(audit_parse_entrypoint(kNoEntrypoint).empty());
  // A return too far from its label is not the label's.
  const std::string far =
      "uint64_t entrypoint(const uint8_t *input) {\n case D_X:" + std::string(200, ' ') +
      "return h(input);\n}\nstatic int h(int x) {}\n";
  // h does have a definition, so the 200 blanks between label and return are the one reason for
  // the empty result. Without a distance limit, a label with no return of its own could be paired
  // with a later, unrelated one.
  EXPECT_TRUE(audit_parse_entrypoint(far).empty());
}

// Each fixture handler covers one way through the check. do_pay and do_proto read account data
// with no owner check and are reported; do_safe calls is_prog_owner first and is not. do_via_p
// reads through p->data and stays out of the report, though it still counts among the 4 checked.
TEST(AuditChecks, Handlers) {
  std::string out;
  // Findings do not make the check fail: the result is a success although two handlers are
  // reported, so a caller has to read the text to learn of them.
  EXPECT_TRUE(audit_handlers(kHandlers, out));
  const std::string_view tail =
      "      no is_prog_owner, no PDA derivation: this account's contents\n"
      "      are attacker-chosen, and the handler computes an outcome from them.\n\n";
  // Each handler shows its offending statement without indentation or the final semicolon. do_pay
  // is listed once despite its two labels, and its store at offset 16 adds no second entry.
  EXPECT_EQ(out,
            "handlers checked: 4\n"
            "\n*** handler(s) reading DECISION DATA from an unverified account ***\n\n"
            "  do_pay  (line 11)\n"
            "      uint64_t amount = *(uint64_t *)(acct->data + 8)\n" +
                std::string(tail) +
                "  do_proto  (line 26)\n"
                "      acct->lamports -= *(uint64_t *)(vault->data + 16)\n" +
                std::string(tail));
  // The checks append to the text and never reset it, so each further call in these tests needs a
  // clear first or the exact comparison would include the previous report.
  out.clear();
  EXPECT_TRUE(audit_handlers(kNoEntrypoint, out));
  EXPECT_EQ(out,
            "handlers checked: 0\n"
            "\nno handler MATCHED this scan: none reads decision data from an\n"
            "account without a nearby is_prog_owner or PDA derivation.\n"
            "That is a heuristic, not a proof: verification reached through a\n"
            "helper, an alias, or a runtime path is invisible to it.\n");
}

// The sweep asks two separate questions: whether each code is used outside its definition and
// comments, and whether two codes resolve to the same number. ERR_BASE itself is not counted as a
// code.
TEST(AuditChecks, Sweep) {
  // An empty error means the sweep must succeed; the report is compared in full either way, since
  // text is also produced on failure.
  struct Case {
    std::string name, source, report;
    std::optional<Error> error;
  };
  // In the collision case ERR_A is 6000 + 3 = 6003, the same as the raw ERR_B. ERR_C occurs only
  // inside comments and so counts as unused, and ERR_D has a value that cannot be read, so it is
  // named rather than silently dropped. Without ERR_BASE, ERR_A has no number at all: the sweep
  // then returns an error instead of a collision verdict, but still gives the usage result.
  const std::vector<Case> cases = {
      {"clean",
       "#define ERR_BASE 6000\n  #define ERR_A (ERR_BASE + 3)\n#define ERR_B 7000\n"
       "int f() { return ERR_A ? ERR_B : 0; }\n",
       "error codes defined: 2\n"
       "\nevery error code is returned somewhere.\n"
       "\nno numeric collisions (2 of 2 codes compared: 1 raw, 1 relative to ERR_BASE=6000).\n",
       std::nullopt},
      {"collision, comment-only use, unparseable value",
       "#define ERR_BASE 6000\n#define ERR_A (ERR_BASE + 3)\n#define ERR_B 6003\n"
       "#define ERR_C (ERR_BASE + 1)\n#define ERR_D SOME_MACRO\n"
       "/* ERR_C */ // return ERR_C;\nint f() { return ERR_A + ERR_B + ERR_D + ERR_AB; }\n",
       "error codes defined: 4\n"
       "\n*** declared but never returned ***\n"
       "    each is EITHER a check never written OR one a structural fix made\n"
       "    unnecessary. This tool cannot tell which -- read the handler.\n\n"
       "  ERR_C\n"
       "\n*** 1 CODE(S) HAVE NO PARSEABLE VALUE — not collision-checked ***\n"
       "  ERR_D\n"
       "  A code the parser cannot read is invisible to the collision check.\n"
       "  Teach the parser its form; do not let the denominator shrink quietly.\n"
       "\n*** COLLIDING CODES ***\n"
       "  ERR_B and ERR_A both resolve to 6003\n",
       Error::CollidingErrorCodes},
      {"no ERR_BASE",
       "#define ERR_A (ERR_BASE + 3)\n#define ERR_B 6003\nint f() { return ERR_A + ERR_B; }\n",
       "error codes defined: 2\n"
       "\nevery error code is returned somewhere.\n"
       "\n*** CANNOT CHECK: ERR_BASE is not defined in this file ***\n"
       "  1 code(s) are written as (ERR_BASE + N) and cannot be resolved.\n"
       "  Comparing them against a base of 0 would collide every one of them\n"
       "  with the raw-valued codes and report collisions that do not exist.\n"
       "  No collision verdict is given. Point this at a file that defines ERR_BASE.\n\n",
       Error::MissingErrBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const auto result = audit_sweep(c.source, out);
    EXPECT_EQ(out, c.report);
    // Success maps to an empty optional, so one comparison covers both the verdict and the exact
    // error.
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.error);
  }
}

// Offsets are tied to the account behind a local pointer, not to the pointer's name: d in h_guard
// and q in h_clear both resolve to pool, so the test on d[40] and the store to q[40] meet at
// pool+40.
TEST(AuditChecks, Offsets) {
  // Offset 41 is the counterexample. h_clear guards it and h_both writes it, but h_both also
  // guards it itself, so nothing is reported. The read of d[48] is neither guard nor write, and
  // other[40] has no known account behind it, so h_both must not show up as a writer of pool+40.
  const std::string source = R"(uint64_t entrypoint(const uint8_t *input) {
    case D_G: return h_guard(input);
    case D_C: return h_clear(input);
    case D_B: return h_both(input);
}
static uint64_t h_guard(const uint8_t *input) {
  uint8_t *d = pool->data;
  if (d[40] != 0) return 1;
  uint64_t x = d[48];
}
static uint64_t h_clear(const uint8_t *input) {
  uint8_t *q =  pool->data + 0;
  q[40] = 0;
  if (q[41] == 1) return 3;
}
static uint64_t h_both(const uint8_t *input) {
  uint8_t *d = pool->data;
  if (d[41] == 1) return 2;
  d[41] = 1;
  other[40] = 1;
}
)";
  std::string out;
  EXPECT_TRUE(audit_offsets(source, out));
  EXPECT_EQ(out,
            "handlers analysed: 3\n"
            "\n*** GUARD CLEARED ELSEWHERE ***\n"
            "    an offset used as a guard by one handler and written by another\n\n"
            "  pool+40\n"
            "      guarded by: h_guard\n"
            "      also written by: h_clear\n");
  out.clear();
  EXPECT_TRUE(audit_offsets(kNoEntrypoint, out));
  EXPECT_EQ(out,
            "handlers analysed: 0\n"
            "\nno OFFSET MATCHED this scan: none is guarded by one handler and\n"
            "written by another. Same caveat -- a heuristic over literal offsets,\n"
            "blind to indirection through a pointer or a macro.\n");
}

// The sixth entry is 2^63, the curve's value at tick 0. The next one is about 1.00501 times
// larger, which is 1.0001^50, so neighbouring entries are 100 ticks apart and the eleven entries
// run from tick -500 to 500.
constexpr std::string_view kTable =
    "static const uint64_t SQRT_PRICE_TABLE[11] = {\n"
    "  8995657413684573182ULL, 9040746074078559722ULL, 9086060730995383112ULL,\n"
    "  9131602517190549684ULL, 9177372571097241781ULL, 9223372036854775808ULL,\n"
    "  9269602064337202906ULL, 9316063809182052996ULL, 9362758432819222883ULL,\n"
    "  9409687102500009166ULL, 9456850991326286659ULL };\n";
// One snippet for each of P2 to P5, in a form that passes. The comparison with BPS_SCALE is split
// over two lines on purpose, so P4 has to match tokens rather than a fixed string. The clamp
// matters for small prices: 10^12 / 232 is 4310344827, above the 32-bit maximum of 4294967295,
// while 10^12 / 233 still fits.
constexpr std::string_view kSound =
    "uint64_t tick_to_sqrt(int32_t t) {\n  return u128_div64(u128_mul(diff, frac), 100);\n}\n"
    "uint64_t c = u128_mul_div(unclaimed, ecfg->exp_decay_bps, BPS_SCALE);\n"
    "if (edecay >\n BPS_SCALE) return ERR_X;\n"
    "uint64_t inv = 1000000000000UL / price;\nif (inv > 0xFFFFFFFF) inv = 0xFFFFFFFF;\n";

// Properties are judged independently and each prints its own line, so one failure does not hide
// the others; the last line counts the failures, and any failure makes the result
// MathPropRegression.
TEST(AuditChecks, MathProps) {
  const std::string all_pass =
      "  [PASS] P1a table has 11 entries\n"
      "  [PASS] P1b table strictly monotone\n"
      "  [PASS] P1c table within 0.05% of Q63*1.0001^(tick/2)\n"
      "  [PASS] P2 tick_to_sqrt interp uses u128_mul(diff, frac)\n"
      "  [PASS] P3 migclm exp-vest claim uses u128 (no raw unclaimed*bps)\n"
      "  [PASS] P4 migcfg bounds exp_decay_bps <= BPS_SCALE\n"
      "  [PASS] P5 updstats clamps inverted price (no u32 truncation)\n"
      "\nMATH PROPS: all properties hold\n";
  std::string out;
  EXPECT_TRUE(audit_math_props(std::string(kTable) + std::string(kSound), out));
  EXPECT_EQ(out, all_pass);

  // Ten entries: P1a fails and P1c is skipped; a raw multiply fails P3.
  std::string ten(kTable);
  // The 24 characters are the comma, the blank, 19 digits and the ULL suffix. The ten entries left
  // still increase, so P1b passes while the count fails.
  ten.replace(ten.find(", 9456850991326286659ULL"), 24, "");
  out.clear();
  // kSound still contains the u128_mul_div form, so P3 must fail on the mere presence of a raw
  // product, here split by a line end.
  auto result =
      audit_math_props(ten + std::string(kSound) + "x = unclaimed\n * ecfg->exp_decay_bps;", out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::MathPropRegression);
  EXPECT_EQ(out,
            "  [FAIL] P1a table has 11 entries — wrong count\n"
            "  [PASS] P1b table strictly monotone\n"
            "  [PASS] P2 tick_to_sqrt interp uses u128_mul(diff, frac)\n"
            "  [FAIL] P3 migclm exp-vest claim uses u128 (no raw unclaimed*bps) — raw u64 "
            "multiply overflows (F3)\n"
            "  [PASS] P4 migcfg bounds exp_decay_bps <= BPS_SCALE\n"
            "  [PASS] P5 updstats clamps inverted price (no u32 truncation)\n"
            "\nMATH PROPS: 2 FAILED\n");

  // Nothing there at all.
  out.clear();
  // P3 passes on an empty program because it looks for a forbidden pattern; P2, P4 and P5 require
  // something to be present and fail. Without a table, a single P1 line replaces P1a to P1c, which
  // gives 4 failures.
  EXPECT_FALSE(audit_math_props("int main(void) { price = 1000000000000UL / price; }", out));
  EXPECT_EQ(out,
            "  [FAIL] P1 table present — SQRT_PRICE_TABLE[11] not found\n"
            "  [FAIL] P2 tick_to_sqrt present — not found\n"
            "  [PASS] P3 migclm exp-vest claim uses u128 (no raw unclaimed*bps)\n"
            "  [FAIL] P4 migcfg bounds exp_decay_bps <= BPS_SCALE — unbounded exp_decay_bps -> "
            "over-claim drain (F4)\n"
            "  [FAIL] P5 updstats clamps inverted price (no u32 truncation) — 1e12/price "
            "truncated into uint32_t (F6)\n"
            "\nMATH PROPS: 4 FAILED\n");

  // A swapped pair and an entry off the curve.
  std::string bent(kTable);
  // 9000000000000000000 is below the entry before it, which breaks the order, and about 2.4% below
  // 2^63, far outside the 0.05% tolerance. One replaced value therefore trips both P1b and P1c.
  bent.replace(bent.find("9223372036854775808ULL"), 22, "9000000000000000000ULL");
  out.clear();
  EXPECT_FALSE(audit_math_props(bent + std::string(kSound), out));
  EXPECT_NE(out.find("  [FAIL] P1b table strictly monotone — non-monotone (this is F1)\n"),
            std::string::npos);
  EXPECT_NE(out.find("  [FAIL] P1c table within 0.05% of Q63*1.0001^(tick/2) — tolerance "
                     "exceeded\n"),
            std::string::npos);
}

// The matcher retries from later starting points: in "a + a = b" the first a is followed by a
// plus, so the match begins at the second. Only white space may lie between tokens, which is why
// the c in the fourth case defeats it.
TEST(AuditTokens, Sequences) {
  EXPECT_TRUE(match_token_sequence("a = b", {"a", "=", "b"}));
  EXPECT_TRUE(match_token_sequence("xa=\r\n\tby", {"a", "=", "b"}));  // no word boundaries
  EXPECT_TRUE(match_token_sequence("a + a = b", {"a", "=", "b"}));    // resumes after a mismatch
  EXPECT_FALSE(match_token_sequence("a = c b", {"a", "=", "b"}));
  EXPECT_EQ(format_key_field("vault").value(), "vault->key");
  // The suffix takes 5 bytes, so 156 + 5 = 161 exceeds the limit, while 155 + 5 = 160 fills it
  // exactly and is accepted.
  EXPECT_FALSE(format_key_field(std::string(156, 'v')));
  EXPECT_TRUE(format_key_field(std::string(155, 'v')));
}

// A handler with `n` program-signed transfers from a bound source.
std::string bound_transfers(const std::string& name, int n) {
  // The comparison puts the text vault->key into the body, and that is what makes vault count as a
  // bound source.
  std::string body = "static uint64_t " + name +
                     "(const uint8_t *input) {\n"
                     "  if (!pk_eq(vault->key, &expected)) return 1;\n";
  // The commas inside f(a, b) and x[1, 2] must not split arguments: the call has eight at the top
  // level, and the final 1 marks it as program-signed. A splitter that ignored nesting would
  // miscount and skip the call.
  for (int i = 0; i < n; ++i) body += "  cpi_xfer(&vault, dst, amt, f(a, b), x[1, 2], s, t, 1);\n";
  return body + "}\n";
}

// A source is bound when its key expression appears in the same handler, also when reached through
// a local alias. The scan additionally needs at least 10 signed calls before it accepts its own
// result.
TEST(AuditChecks, TransferSources) {
  const std::string head =
      "uint64_t entrypoint(const uint8_t *input) {\n"
      "  case D_A: return bound(input);\n"
      "  case D_B: return via_init(input);\n"
      "  case D_C: return cancelord(input);\n"
      "}\n";
  // In via_init, src stands for vault_acct, whose key is compared, so only accs[2] is reported. In
  // cancelord the first call ends in 0 and the second has seven arguments, so neither counts; the
  // third spans two lines and must still be read whole.
  const std::string rest =
      "static uint64_t via_init(const uint8_t *input) {\n"
      "  SolAccountInfo *src = vault_acct;\n"
      "  if (!pk_eq(vault_acct->key, &k)) return 1;\n"
      "  cpi_xfer(src, dst, amt, a, b, c, d, 1);\n"
      "  cpi_xfer(&accs[2], dst, amt, a, b, c, d, 1);\n"
      "}\n"
      "static uint64_t cancelord(const uint8_t *input) {\n"
      "  cpi_xfer(&escrow, dst, amt, a, b, c, d, 0);\n"
      "  cpi_xfer(&escrow, dst, amt, a, b, c, 1);\n"
      "  cpi_xfer(&escrow, dst, amt,\n a, b, c, d, 1);\n"
      "  cpi_xfer(&other, dst, amt, a, b, c, d, 1);\n"
      "}\n";
  std::string out;
  auto result = audit_xfer_src(head + bound_transfers("bound", 8) + rest, out);
  EXPECT_TRUE(result);
  // The total is 8 from bound, 2 from via_init and 1 from cancelord. The transfer from other is
  // neither counted nor reported, because scanning a handler stops at its first unbound source.
  EXPECT_EQ(out,
            "\n*** PDA-signed cpi_xfer sources worth reading (heuristic, not a verdict) ***\n\n"
            "  via_init  (line 17): source `accs[2]` — its `->key` does not appear in this\n"
            "      handler, so a direct pk_eq/derivation binding is not visible.\n\n"
            "  cancelord  (line 23): source `escrow` — its `->key` does not appear in this\n"
            "      handler, so a direct pk_eq/derivation binding is not visible.\n\n"
            "PDA-signed cpi_xfer calls scanned: 11\n");

  out.clear();
  // Ten calls meet the minimum exactly. The labels for via_init and cancelord have no definitions
  // here, and such labels are passed over without an error.
  EXPECT_TRUE(audit_xfer_src(head + bound_transfers("bound", 10), out));
  EXPECT_EQ(out,
            "PDA-signed cpi_xfer calls scanned: 10\n"
            "no PDA-signed cpi_xfer with an unbound source (heuristic: source ->key present in "
            "body).\n");

  out.clear();
  // Finding nothing is an error here, because a changed call signature or dispatch form would
  // otherwise look the same as a program with no findings.
  result = audit_xfer_src(kNoEntrypoint, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::AuditParserBroken);
  EXPECT_EQ(out,
            "PDA-signed cpi_xfer calls scanned: 0\n"
            "GATE IS BROKEN, not clean: only 0 PDA-signed cpi_xfer found (expected >=10).\n"
            "The cpi_xfer signature or the case-dispatch parser likely changed.\n");
}

// The command reads the file before it looks at the subcommand, which the two bogus cases pin
// down: a readable file gives UnknownAuditSubcommand, a missing one FileNotFound. No words at all
// is a request for help and succeeds.
TEST(AuditCommand, WordsAndFiles) {
  const std::string dir = testing::make_temp_dir();
  const std::string file = dir + "/prog.c";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any command reads it.
  std::ofstream(file) << kHandlers;
  struct Case {
    std::vector<std::string> words;
    std::optional<Error> error;
    // Only the beginning is compared, so the usage cases and the long handlers report need no full
    // copy here.
    std::string err_start;
  };
  const std::string usage = "vmr audit — static analysis of the on-chain C program\n\n";
  const std::vector<Case> cases = {
      {{}, std::nullopt, usage},
      {{"handlers"}, Error::AuditMissingFile, usage},
      {{"bogus", file}, Error::UnknownAuditSubcommand, usage},
      {{"bogus", dir + "/missing.c"},
       Error::FileNotFound,
       "cannot read " + dir + "/missing.c: FileNotFound\n"},
      {{"sweep", dir}, Error::IsDir, "cannot read " + dir + ": IsDir\n"},
      {{"handlers", file}, std::nullopt, "handlers checked: 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_start);
    // Constructed anew for each case so that output from an earlier one cannot satisfy the prefix
    // test. Reports as well as errors are expected on stderr.
    testing::CapturedStderr err;
    // The views borrow from c.words, which outlives the call.
    const std::vector<std::string_view> words(c.words.begin(), c.words.end());
    const auto result = run_audit_command(testing::command_context(), words);
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.error);
    EXPECT_TRUE(err.text.starts_with(c.err_start)) << err.text;
  }
  testing::CapturedStderr err;
  ASSERT_TRUE(run_audit_command(testing::command_context(), {}));
  // The full help text is compared once here; the cases above check just its first lines.
  EXPECT_EQ(err.text,
            "vmr audit — static analysis of the on-chain C program\n\n"
            "  vmr audit handlers <file.c>   handlers deciding an outcome from an\n"
            "                                unverified account\n"
            "  vmr audit sweep    <file.c>   error codes never returned, and numeric\n"
            "                                collisions between them\n"
            "  vmr audit offsets  <file.c>   a byte offset guarded by one handler\n"
            "                                and written by another\n"
            "  vmr audit math-props <file.c> five math invariants (F1-F6 regression\n"
            "                                tripwire); nonzero exit on regression\n"
            "  vmr audit xfer-src <file.c>   PDA-signed cpi_xfer whose source vault is\n"
            "                                not bound (the cancelord class)\n");
}

}  // namespace
}  // namespace vmr::audit
