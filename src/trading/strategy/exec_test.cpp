// The chain cross-check of `exec` against the product-service stand-in. `exec` itself signs and
// sends, so it is tested as a process on the local node (tests/cli/strategy_cli_test.cpp).
#include "trading/strategy/exec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/loopback_http.hpp"
#include "support/service_stand_in.hpp"
#include "trading/strategy/emitters.hpp"
#include "trading/strategy/presets.hpp"

namespace vmr {
namespace {

using testing::ServiceStandIn;

// Expected when the service gives no usable number, whether by a bad reply or a refused
// connection. The check still succeeds then, so this text is the only sign that nothing was
// compared.
constexpr std::string_view kUnavailable =
    "  NOTE: chain cross-check unavailable — signing on the local simulation alone\n";
// Holds the fixed pair 900 and 901, so it suits only rows with exactly those outputs; the row with
// a number past 64 bits spells out its own text.
constexpr std::string_view kDisagree =
    "  ENGINES DISAGREE:\n"
    "         local simulator: 900\n"
    "         chain simulator: 901\n";
// Follows kDisagree when a mismatch is not allowed. With the option set, a single WARNING line
// takes its place and the check succeeds.
constexpr std::string_view kAbort =
    "         ABORT: the prediction is not what the chain will produce, and\n"
    "         --min-out is checked against the prediction. Known cause for\n"
    "         multi-op strategies reusing one pool: rtquote is read-only\n"
    "         on-chain and cannot update balances between ops, while the\n"
    "         local simulator does. Re-run with --allow-engine-mismatch if\n"
    "         you know which number applies to your strategy.\n";

// The swap encodes as 01 00 01 03: the opcode, the pool kind, then the two arguments 1 and 3. The
// expected request body holds these bytes as hex, so changing the arguments means changing that
// text too.
StrategyProgram one_swap() {
  StrategyProgram program;
  program.total_in = 1'000;
  program.exec = 1;
  emit_swap(program, 1, 3);
  return program;
}

// Pools keep the order given, which is also their order in the posted JSON. The amount equals the
// program's total_in, so the 1000 in the request body does not show which of the two was sent.
StrategyOptions options_with_pools(std::vector<std::string_view> pools, bool allow_mismatch) {
  StrategyOptions o;
  o.amount = 1'000;
  for (std::string_view p : pools) o.pools[o.pool_count++] = p;
  o.allow_engine_mismatch = allow_mismatch;
  return o;
}

// Agreement, an unavailable service and an allowed mismatch all return success, so the tests need
// the printed text to tell them apart.
struct ExecOutcome {
  CommandResult result;
  std::string err;
};

// The check against the service at `service_url`.
ExecOutcome cross_check(const std::string& service_url, const StrategyProgram& program,
                        const StrategyOptions& options, uint64_t local_output) {
  // The capture has to begin before the call, because the check prints its findings while it runs.
  testing::CapturedStderr err;
  CommandResult result = strategy_chain_cross_check(
      Settings().set(Setting::ServiceUrl, service_url), program, options, local_output);
  return {result, err.text};
}

// Each row plays one scripted reply through the whole check, then compares the result, the exact
// stderr text and the single request that was posted.
TEST(StrategyCrossCheck, OneOpProgramAgainstScriptedReplies) {
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string url = service.url();
  // `local` is the local simulator's output, and `ok` says whether the check lets signing go
  // ahead, which is also true when no comparison was possible.
  struct Case {
    const char* name;
    std::string reply;
    int status;
    uint64_t local;
    bool allow_mismatch;
    bool ok;
    std::string err;
  };
  // The largest 64-bit value is 18446744073709551615, so the reply one above it must be compared
  // and printed without narrowing: wrapped to 64 bits it would read as 0. The "success false" row
  // carries a matching 900 on purpose, to show that the flag outweighs the number.
  const Case cases[] = {
      {"agreement", R"({"success": true, "output": "900"})", 200, 900, false, true,
       "  Chain agrees: 900\n"},
      {"zero against zero", R"({"success":true,"output":"0"})", 200, 0, false, true,
       "  Chain agrees: 0\n"},
      {"disagreement aborts", R"({"output":"901","success":true})", 200, 900, false, false,
       std::string(kDisagree) + std::string(kAbort)},
      {"disagreement allowed", R"({"success":true,"output":"901"})", 200, 900, true, true,
       std::string(kDisagree) + "         WARNING: proceeding under --allow-engine-mismatch\n"},
      {"a number past u64 differs", R"({"success":true,"output":"18446744073709551616"})", 200, 900,
       true, true,
       "  ENGINES DISAGREE:\n         local simulator: 900\n"
       "         chain simulator: 18446744073709551616\n"
       "         WARNING: proceeding under --allow-engine-mismatch\n"},
      {"success false", R"({"success": false, "output": "900"})", 200, 900, false, true,
       std::string(kUnavailable)},
      {"output unquoted", R"({"success": true, "output": 900})", 200, 900, false, true,
       std::string(kUnavailable)},
      {"output not decimal", R"({"success": true, "output": "9e2"})", 200, 900, false, true,
       std::string(kUnavailable)},
      {"output empty", R"({"success": true, "output": ""})", 200, 900, false, true,
       std::string(kUnavailable)},
      {"no output", R"({"success": true})", 200, 900, false, true, std::string(kUnavailable)},
      {"unreadable", "<html>busy</html>", 502, 900, false, true, std::string(kUnavailable)},
  };
  // The second pool holds the characters x","y. Pasted in raw, it would close its string early and
  // turn two pools into three: PoolA111, x and y.
  const std::string pool_a = "PoolA111", pool_b = "x\",\"y";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    service.script(
        {.method = "POST", .path = "/v1/strategy/simulate", .status = c.status, .body = c.reply});
    const ExecOutcome r = cross_check(
        url, one_swap(), options_with_pools({pool_a, pool_b}, c.allow_mismatch), c.local);
    if (c.ok) {
      EXPECT_TRUE(r.result.has_value());
    } else {
      // Disagreement is the only error the table expects; every unusable reply ends as a success
      // with a note.
      EXPECT_EQ(r.result, fail(Error::EngineDisagreement));
    }
    EXPECT_EQ(r.err, c.err);
    const auto log = service.requests();
    // An assertion rather than an expectation, since the lines below index the first request and
    // must not run on an empty log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headers.at("content-type"), "application/json");
    // A pool text that is no address is escaped, never spliced into the JSON.
    EXPECT_EQ(log[0].body,
              R"({"bytecode":"01000103","amount":1000,"n_ops":1,"pools":["PoolA111","x\",\"y"]})");
  }
}

// A refused connection has to end like an unusable reply: success and the same note, even though
// mismatches are not allowed here.
TEST(StrategyCrossCheck, RefusedServiceIsNoteNotError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  const ExecOutcome r = cross_check(url, one_swap(), options_with_pools({"P"}, false), 900);
  EXPECT_TRUE(r.result.has_value());
  EXPECT_EQ(r.err, kUnavailable);
}

// Programs of several ops are not posted: the note names their op count.
TEST(StrategyCrossCheck, PresetsAreSkippedWithTheirOpCount) {
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string url = service.url();
  for (const StrategyPreset& preset : kStrategyPresets) {
    SCOPED_TRACE(preset.name);
    StrategyProgram program;
    preset.builder(program);
    // The skip applies to programs of several ops. A preset with a single op would take the
    // posting path instead, so the test stops here rather than fail on the note's text.
    ASSERT_GE(program.n_ops, 2);
    // The local output of 1 is arbitrary, because a skipped check has nothing to compare it with.
    const ExecOutcome r = cross_check(url, program, options_with_pools({"P"}, false), 1);
    EXPECT_TRUE(r.result.has_value());
    EXPECT_EQ(r.err,
              "  NOTE: chain cross-check skipped (" + std::to_string(program.n_ops) +
                  " ops). rtquote cannot model balance\n"
                  "        changes between ops — only rtexec does — so it is not a valid\n"
                  "        oracle for a multi-op strategy. The local simulation models rtexec.\n");
  }
  // The note alone would not prove that nothing was sent; the empty log does.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace vmr
