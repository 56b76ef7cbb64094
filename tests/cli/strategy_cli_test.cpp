// `vmr strategy` as a process: the family's words, the preset list, and the Strategy Agent in its
// three modes (one-shot, interactive over piped standard input, and --ai against the
// product-service stand-in).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/loopback_http.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Interactive mode writes this once, before the first prompt, even when the input ends at once.
// The one-shot and --ai checks match from the first byte of standard error, so they also show that
// those modes print no banner.
constexpr std::string_view kBanner =
    "Strategy Agent (type 'help' for commands, Ctrl-D to exit)\n\n";
// Follows each message for a line that gave no strategy: a blank line, an unknown one, or an
// intent short of its arguments. The next prompt comes right after it.
constexpr std::string_view kHints =
    "Try: swap, arb, split, compound, adaptive, guarded, smart\n"
    "Or natural language: \"swap SOL safely with price protection\"\n";
constexpr std::string_view kAgentHelpFirstLine = "Strategy Agent — deterministic command parser\n";

bool has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

TEST(StrategyCli, FamilyWords) {
  const VmrRun list = run_vmr({"strategy", "list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_TRUE(list.err.starts_with("Available strategy presets:\n\n  2hop             2-pool"))
      << list.err;
  EXPECT_TRUE(list.err.ends_with("[--amount <n>] [--trace]\n")) << list.err;

  // The short family name with no subcommand prints the usage and exits 0, while an unknown
  // subcommand prints the same usage after its complaint and exits 1.
  const VmrRun help = run_vmr({"strat"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_TRUE(help.err.starts_with("USAGE:\n    vmr strategy <subcommand> [options]\n"));

  const VmrRun unknown = run_vmr({"strategy", "frob"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_TRUE(unknown.err.starts_with("Unknown strategy subcommand: frob\n\nUSAGE:\n"))
      << unknown.err;
  EXPECT_TRUE(unknown.err.ends_with("\nerror: InvalidArgument\n")) << unknown.err;

  const VmrRun sim = run_vmr({"strategy", "simulate", "--preset", "roundtrip", "--trace"});
  EXPECT_EQ(sim.exit_code, 0) << sim.err;
  EXPECT_TRUE(has(sim.err, "\nResult: OK\n")) << sim.err;
  EXPECT_TRUE(has(sim.err, "\nExecution trace:\nop#  opcode ")) << sim.err;

  // The position counts from zero in the hex text: in 01zz the digits 0 and 1 pass and the first z
  // stands at 2.
  const VmrRun disasm = run_vmr({"strategy", "disasm", "01zz"});
  EXPECT_EQ(disasm.exit_code, 1);
  EXPECT_EQ(disasm.err, "Error: invalid hex at position 2\nerror: InvalidArgument\n");
}

TEST(StrategyCli, AgentOneShot) {
  // The bare command word fails to parse and is built from the first word alone.
  const VmrRun arb = run_vmr({"strategy", "agent", "arb"});
  EXPECT_EQ(arb.exit_code, 0) << arb.err;
  EXPECT_TRUE(
      arb.err.starts_with("Strategy: total_in=1000000000 min_out=0 n_ops=6 mode=quote\n"
                          "  op 1: F_BORROW slot=0 dir=0\n"))
      << arb.err;
  EXPECT_TRUE(has(arb.err, "  op 6: EMIT tag=0x01\n\nResult: ")) << arb.err;
  // These two absences tell the fallback from a parsed intent: the guarded run below goes through
  // the parser and prints both lines.
  EXPECT_FALSE(has(arb.err, "Parsed: "));
  EXPECT_FALSE(has(arb.err, "Hex: "));

  const VmrRun guarded =
      run_vmr({"strategy", "agent", "swap", "SOL", "safely", "with", "price", "protection"});
  EXPECT_EQ(guarded.exit_code, 0) << guarded.err;
  EXPECT_TRUE(guarded.err.starts_with("Parsed: guarded\n\nStrategy: total_in=1000000000"))
      << guarded.err;
  EXPECT_TRUE(has(guarded.err,
                  "\nHex: 2040420f0000000000c50000322000ca9a3b0000000001000000\n\n\nResult: OK\n"))
      << guarded.err;

  // Words that match no intent get the help text and still exit 0 here, whereas interactive mode
  // answers them with the hints.
  const VmrRun unknown = run_vmr({"strategy", "agent", "frobnicate"});
  EXPECT_EQ(unknown.exit_code, 0) << unknown.err;
  EXPECT_TRUE(unknown.err.starts_with(kAgentHelpFirstLine)) << unknown.err;
  // The size is in bytes, the dash in the first line counting as three in UTF-8. It pins the
  // length of the whole help text, so rewording the help means updating this number.
  EXPECT_EQ(unknown.err.size(), 468u) << unknown.err;
}

TEST(StrategyCli, AgentInteractive) {
  // Exactly one full read. The line is 512 z's, 11 bytes of command and 77 blanks, 600 in all, so
  // the first read holds only z's and is unknown, and the second starts at arb with its four
  // arguments. Each read gets its own prompt.
  const std::string zs(512, 'z');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> pieces;  // in this order, each after the one before
    // Empty means no whole-text comparison. No case can expect empty output, since the banner is
    // printed in every interactive run.
    std::string exact = "";           // the whole of standard error, where given
  };
  const std::vector<Case> cases = {
      {"end of input at once", "", {}, std::string(kBanner) + "> "},
      {"an empty line prompts again", "\n", {}, std::string(kBanner) + "> > "},
      {"a line of blanks",
       " \t \n",
       {},
       std::string(kBanner) + "> empty input\n" + std::string(kHints) + "> "},
      {"a 600-byte line is read as 512 bytes and the rest",
       zs + "arb a b c d" + std::string(77, ' ') + "\n",
       {"> unknown locally — try: vmr strategy agent --ai \"your prompt\"\n" + std::string(kHints) +
            "> Parsed: arb\n\nStrategy: ",
        "\n\nResult: ", "\n\n> "}},
      {"help, then an intent, then a message",
       "help\ncompound P\narb x\n",
       {"> " + std::string(kAgentHelpFirstLine), "> Parsed: compound\n\n",
        "> arb requires: <token0> <token1> <pool1> <pool2>\n" + std::string(kHints) + "> "}},
      {"a last line without a line feed is read",
       "guard",
       {"> Parsed: guarded\n\n", "\n\nResult: OK\n", "\n> "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VmrRun r = run_vmr({"strategy", "agent"}, {}, c.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (!c.exact.empty()) {
      EXPECT_EQ(r.err, c.exact);
    }
    // The search resumes where the last piece ended, so pieces must appear in order and cannot
    // overlap; text between them is free.
    size_t at = 0;
    for (const std::string& piece : c.pieces) {
      const size_t found = r.err.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << "\n--- in ---\n" << r.err.substr(at);
      at = found + piece.size();
    }
    // The last piece must end the output, which proves that nothing follows the final prompt.
    // Cases without pieces leave the cursor at 0 and rely on the exact text.
    if (!c.pieces.empty()) {
      EXPECT_EQ(at, r.err.size()) << r.err.substr(at);
    }
  }
}

// Standard input that cannot be read ends the mode with an error instead of prompting forever.
TEST(StrategyCli, AgentInteractiveOnAFailingInput) {
  // The shell opens standard input for writing only, so reading it fails rather than reporting end
  // of input. The binary's path arrives as $0, and exec puts vmr in the shell's place, so the exit
  // code is its own.
  const std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" strategy agent 0>/dev/null",
                                         vmr_binary()};
  ChildOptions options;
  // Turns an endless prompt loop into a failed check on timed_out instead of a hung test.
  options.time_limit_ms = 20000;
  auto r = run_child(argv, options);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->code, 1);
  EXPECT_EQ(r->err, std::string(kBanner) + "> error: ReadError\n");
}

TEST(StrategyCli, AgentAi) {
  auto& service = ServiceStandIn::instance();
  // The reply carries an escape and a bell byte. Each must reach the terminal as a question mark,
  // leaving the rest of the sequence as plain text.
  service.script({.method = "POST", .path = "/v1/strategy/nl", .body = "program: \x1b]0;x\x07ok"});
  const VmrRun ok = run_vmr({"strategy", "agent", "--ai", "swap", "\"all\""},
                            {{"VELMOR_SERVICE_URL", service.url()}});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.err, "Sending to Tarsk AI: \"swap \"all\"\"\n\nprogram: ?]0;x?ok\n");
  const auto log = service.requests();
  ASSERT_EQ(log.size(), 1u);
  // The words are joined with single blanks into one prompt. The quotes are escaped in the JSON
  // body but echoed unescaped on standard error.
  EXPECT_EQ(log[0].body, "{\"prompt\":\"swap \\\"all\\\"\"}");

  // No service: a network failure, exit 2.
  const VmrRun closed = run_vmr(
      {"strategy", "agent", "--ai", "x"},
      {{"VELMOR_SERVICE_URL", "http://127.0.0.1:" + std::to_string(closed_loopback_port())}});
  EXPECT_EQ(closed.exit_code, 2);
  // What failed, curl's reason and what to check, before the error's name.
  EXPECT_TRUE(
      closed.err.starts_with("Sending to Tarsk AI: \"x\"\n\nError: no answer from the "
                             "service at http://127.0.0.1:"))
      << closed.err;
  // Code 7 is curl's failure to connect, so the run failed before any HTTP answer. The port
  // differs between runs, so only the text around it is compared.
  EXPECT_NE(closed.err.find(" (curl: (7) "), std::string::npos) << closed.err;
  EXPECT_TRUE(closed.err.ends_with(
      "). Check VELMOR_SERVICE_URL and the network connection.\nerror: CurlFailed\n"))
      << closed.err;
}

}  // namespace
}  // namespace vmr::testing
