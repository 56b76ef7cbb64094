// The local scan from a fake `ps` and the registry frame.
#include "agents/ops/local_agents.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agents/agent/registry.hpp"
#include "agents/ops/render.hpp"
#include "core/output.hpp"
#include "support/captured_stderr.hpp"
#include "support/captured_stdout.hpp"
#include "support/command_context.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::ops {
namespace {

// Builds the expected rules with the renderer's own ops_write_rule, which ends each rule with a
// newline. That is why the expected frames below put no "\n" after a rule_line call.
std::string rule_line(std::string_view glyph, size_t n) {
  std::string out;
  ops_write_rule(out, glyph, n);
  return out;
}

const std::string kLongLine = "/opt/bin/vmr agent " + std::string(281, 'x');  // 300 bytes

// Three of the nine printed rows count: 101, 106 and 108. The others each break one condition: 102
// has another second word, 103 and 104 have base names that merely contain "vmr", 105 has
// "agentx", 107 stops after the pid and "bad" is not a number. Row 106 also shows that tabs
// separate fields and that a backslash ends a directory.
TEST(OpsLocalAgents, ScanFromAFakePs) {
  const std::string dir = testing::make_temp_dir();
  // The shell's printf reuses its format for each argument, so every quoted string becomes one
  // line of output. The single quotes and %s keep the backslashes of row 106 as they are.
  testing::write_script(dir + "/ps",
                        "printf '%s\\n' "
                        "'  101    42 /usr/local/bin/vmr agent fix the build' "
                        "'  102     7 vmr ops --watch' "
                        "'  103     9 /usr/bin/notvmr agent x' "
                        "'  104     9 vmrx agent x' "
                        "'  105     3 vmr agentx' "
                        "'  106 	 11 C:\\tools\\vmr agent' "
                        "'  107' "
                        "'  bad    1 vmr agent y' "
                        "'  108    5 " +
                            kLongLine + "'\n");
  // Declared outside the block so that the result outlives the changed PATH, which is needed just
  // for the scan.
  Result<std::vector<LocalAgent>> scanned;
  {
    testing::ScopedEnv path("PATH", dir);
    scanned = ops_scan_local_agents();
  }
  ASSERT_TRUE(scanned);
  // An ASSERT, because the lines below index up to element 2 and must not run on a shorter vector.
  ASSERT_EQ(scanned->size(), 3u);
  EXPECT_EQ((*scanned)[0].pid, 101);
  EXPECT_EQ((*scanned)[0].elapsed, 42u);
  EXPECT_EQ((*scanned)[0].command_line, "/usr/local/bin/vmr agent fix the build");
  EXPECT_EQ((*scanned)[1].pid, 106);
  // The scan keeps the first 120 of the 300 bytes: the 19 of "/opt/bin/vmr agent " and 101 of the
  // x's.
  EXPECT_EQ((*scanned)[2].command_line, kLongLine.substr(0, 120));
  EXPECT_FALSE((*scanned)[0].idle);

  // The block, with the command line cut to W - 40 bytes.
  std::string block;
  // A width of 100 leaves 60 bytes for the task, so the row of 108, already cut to 120 by the
  // scan, is cut again to 19 bytes of command and 41 x's. The unset optional fields show as "?",
  // "--" and "—" instead of zeros.
  ops_print_local_agents(block, &*scanned, 100);
  EXPECT_EQ(block,
            "\nLOCAL AGENTS (this host)\n" + rule_line("─", 100) +
                "  H PID      ELAPSED   BURN/m TOOLS  TASK\n"
                "  ? 101      42        --     —      /usr/local/bin/vmr agent fix the build\n"
                "  ? 106      11        --     —      C:\\tools\\vmr agent\n"
                "  ? 108      5         --     —      " +
                kLongLine.substr(0, 60) + "\n");
  block.clear();
  std::vector<LocalAgent> none;
  // A width of 60 still gives a rule of 80 columns, the least a frame uses. An empty vector means
  // that the scan worked and found nothing, so the column heads stay and "(none running)" follows.
  ops_print_local_agents(block, &none, 60);
  EXPECT_EQ(block, "\nLOCAL AGENTS (this host)\n" + rule_line("─", 80) +
                       "  H PID      ELAPSED   BURN/m TOOLS  TASK\n  (none running)\n");
  block.clear();
  // A null pointer stands for a failed scan and must read differently from an empty one: no column
  // heads, and no claim that nothing is running.
  ops_print_local_agents(block, nullptr, 80);
  EXPECT_EQ(block, "\nLOCAL AGENTS (this host)\n" + rule_line("─", 80) +
                       "  local view unavailable (not observable from this surface)\n");
}

TEST(OpsLocalAgents, NoPsIsAnError) {
  // PATH names a fresh directory without a ps in it, so the program cannot be started. The scan
  // has to report that as an error, since an empty list would be shown as "(none running)".
  testing::ScopedEnv path("PATH", testing::make_temp_dir());
  EXPECT_FALSE(ops_scan_local_agents());
}

// The lines that name the sources that failed; `named` follows the first (the entries that did
// not read).
std::string degraded_lines(const std::string& named = "") {
  return " ⚠ DEGRADED — these sources failed this tick: mirelta_registry\n" + named +
         " Values below may be incomplete. Absent data shows as —, never 0.\n";
}

// Returns the whole expected frame, from the NOTE to the closing rule. The time, the width of 80,
// the empty local block and the empty ledger are fixed here, so callers must render with
// 1'700'000'000, 80 and an empty agent list. `counts` is just the unqueried figure; the other four
// statuses are expected to be 0.
std::string registry_frame_tail(const std::string& programs_block, const std::string& counts,
                                bool degraded, const std::string& named = "") {
  std::string out =
      "NOTE: --registry shows the mirelta AEA registry. These are NOT Velmor\n"
      "agents. For your own agent fleet, run `vmr ops` with no flags.\n" +
      rule_line("═", 80) + " vmr ops · taken_at=1700000000 · window=3600s\n";
  // The DEGRADED lines belong between the header line and the rule that closes the header, ahead
  // of the values they cast doubt on.
  if (degraded) out += degraded_lines(named);
  out += rule_line("═", 80) +
         "\nMIRELTA PROGRAMS (AEA registry — deployed program ids, NOT running agents)\n" +
         rule_line("─", 80) +
         "  S  NAME                 PROGRAM         TXS    LAST SLOT  ACTIVITY\n" + programs_block +
         "\nLOCAL AGENTS (this host)\n" + rule_line("─", 80) +
         "  H PID      ELAPSED   BURN/m TOOLS  TASK\n  (none running)\n" + "\nLEDGER TRAFFIC\n" +
         rule_line("─", 80) + "  (no events in window)\n  0 event(s), 0 from third parties\n" +
         rule_line("═", 80) +
         " programs: ● running 0   ◆ working 0   ○ idle 0   ✗ failed 0   ? unqueried " + counts +
         "\n" + rule_line("═", 80);
  return out;
}

TEST(OpsRegistry, Frames) {
  const std::vector<LocalAgent> none;
  // At 44 characters the id is too long for the PROGRAM column, so the frame should show its first
  // six and last four characters, "7xKXtg..gAsU".
  const std::string id44 = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
  // Each entry is read on its own, whatever the order of its members and the white space.
  const auto listed = ops_parse_registry(
      R"({"services": [ {"name": "alpha", "programId": "P1"},)"
      "\n"
      R"(  {"programId" : ")" +
      id44 + R"(", "name":"a-name-longer-than-twenty"}, {"programId":"P3","name":"g\u001bx"}]})");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->programs.size(), 3u);
  EXPECT_EQ(listed->programs[0].name, "alpha");
  EXPECT_EQ(listed->programs[0].program_id, "P1");
  EXPECT_EQ(listed->programs[1].program_id, id44);
  // Reading the registry queries no program, so the count of unqueried programs equals the number
  // of entries.
  EXPECT_EQ(ops_count_programs_by_status(listed->programs, ProgramStatus::Unqueried), 3u);
  // Padding goes by columns, not bytes: the dash takes three bytes in UTF-8 but one column, so
  // five spaces fill a field of 6 and nine a field of 10.
  const std::string dash6 = "—     ";
  const std::string dash10 = "—         ";
  EXPECT_EQ(
      ops_registry_frame(listed, &none, 1'700'000'000, 80),
      registry_frame_tail("  ?  alpha                P1              " + dash6 + " " + dash10 +
                              " \n"
                              "  ?  a-name-longer-than-t 7xKXtg..gAsU    " +
                              dash6 + " " + dash10 +
                              " \n"
                              "  ?  g?x                  P3              " +
                              dash6 + " " + dash10 + " \n",
                          "3", false));
  // A reply that is no JSON document is no registry at all, not an empty one.
  for (std::string_view body :
       {std::string_view(R"({"services":[{"programId":"A","name":"a"})"),
        std::string_view("{\"services\":[{\"programId\":\"A\",\"name\":\"a\xff\"}]}"),
        std::string_view(R"({"services":[{"programId":"A","name":"a","txs":1e400}]})"),
        std::string_view("")}) {
    // Among these bodies, the first lacks its closing brackets, the second holds the byte 0xff,
    // which cannot occur in UTF-8, and the third has a number beyond the range of a double. The
    // entries before the fault look complete, yet none may be returned. The trace tells which body
    // failed.
    SCOPED_TRACE(body);
    EXPECT_FALSE(ops_parse_registry(body));
  }
  // A registry that was read and is empty has the same table as one that could not be read, below.
  // The DEGRADED lines are what tells the two apart, so both are checked.
  EXPECT_EQ(ops_registry_frame(RegistryListing{}, &none, 1'700'000'000, 80),
            registry_frame_tail("  (no programs registered)\n", "0", false));
  EXPECT_EQ(ops_registry_frame(std::nullopt, &none, 1'700'000'000, 80),
            registry_frame_tail("  (no programs registered)\n", "0", true));
  // Entries that did not read are named under the DEGRADED line, and counted past the named.
  RegistryListing partial;
  partial.programs = listed->programs;
  partial.programs.resize(1);
  // Ten entries did not read and one is named, so the frame must say "9 more". The program count
  // stays at 1, because entries that did not read are not counted as unqueried programs.
  partial.unreadable = 10;
  partial.unreadable_named = {"entry 2 does not read: it is null, not an object"};
  EXPECT_EQ(
      ops_registry_frame(partial, &none, 1'700'000'000, 80),
      registry_frame_tail(
          "  ?  alpha                P1              " + dash6 + " " + dash10 + " \n", "1", true,
          "   mirelta_registry entry 2 does not read: it is null, not an "
          "object\n"
          "   mirelta_registry 9 more entries do not read\n"));
}

// Both readers of the registry, `vmr agent registry list` and `vmr ops --registry`, read the
// registry's shapes ({"services": [...]}, {"programs": [...]}, a bare array) and nothing else: a
// reply of another shape is DEGRADED (a network failure, exit 2), and so is one holding an entry
// that does not read, which is named, never dropped; the entries around it are shown.
TEST(RegistryShapes, BothReadersReadTheSameShapes) {
  // One reply and what both commands must make of it. An empty `refusal` means that the reply is a
  // registry, and then `listed`, `named` and `unreadable` describe its entries. Members left out
  // at the end of a case take their defaults.
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> listed;  // programId and name, in order
    std::vector<std::string> named;  // the entries that do not read, as the DEGRADED lines say
    size_t unreadable = 0;           // how many (named or not)
    std::string refusal;             // the reply is not a registry: why
  };
  // Entry numbers start at 1 and count every element of the array, so a bad entry between two good
  // ones is "entry 2". An entry is identified by its name or programId where that is a string, and
  // its programId is reported first when both are wrong. Of ten bad entries the first eight are
  // named, so `unreadable` is 10 while `named` holds eight.
  const std::vector<Case> cases = {
      {"a services array",
       R"({"services":[{"programId":"A","name":"a"},{"programId":"B","name":"b"}]})",
       {{"A", "a"}, {"B", "b"}}},
      {"a programs array", R"({"programs":[{"programId":"A","name":"a"}]})", {{"A", "a"}}},
      {"a bare array", R"([{"name":"a","programId":"A"}])", {{"A", "a"}}},
      {"members besides the entries",
       R"({"services":[{"programId":"A","name":"a","n":1}],"v":2})",
       {{"A", "a"}}},
      {"no entries", R"({"services":[]})", {}},
      {"an empty bare array", "[]", {}},
      {"an error object",
       R"({"error":"rate limited","retry_after":30})",
       {},
       {},
       0,
       "no services[] in registry response"},
      {"null", "null", {}, {}, 0, "unexpected registry shape"},
      {"a number", "7", {}, {}, 0, "unexpected registry shape"},
      {"programs of the wrong type",
       R"({"programs":"oops"})",
       {},
       {},
       0,
       "programs is not an array"},
      {"services of the wrong type",
       R"({"services":{"programId":"A","name":"a"}})",
       {},
       {},
       0,
       "services is not an array"},
      {"entries nested deeper",
       R"({"data":{"services":[{"programId":"Y","name":"y"}]}})",
       {},
       {},
       0,
       "no services[] in registry response"},
      {"an entry holding entries",
       R"({"programId":"O","name":"outer","children":[{"programId":"I","name":"inner"}]})",
       {},
       {},
       0,
       "no services[] in registry response"},
      {"not JSON", "<html>", {}, {}, 0, "registry response was not valid JSON"},
      {"an entry whose programId is a number",
       R"({"services":[{"programId":"A","name":"a"},{"programId":5,"name":"x"},)"
       R"({"programId":"C","name":"c"}]})",
       {{"A", "a"}, {"C", "c"}},
       {R"(entry 2 (name "x") does not read: its programId is a number)"},
       1},
      {"an entry whose name is null",
       R"([{"programId":"A","name":"a"},{"programId":"B","name":null},{"programId":"C","name":"c"}])",
       {{"A", "a"}, {"C", "c"}},
       {R"(entry 2 (programId "B") does not read: its name is null)"},
       1},
      {"an entry without a name",
       R"({"services":[{"programId":"B"},{"programId":"C","name":"c"}]})",
       {{"C", "c"}},
       {R"(entry 1 (programId "B") does not read: it has no name)"},
       1},
      {"elements of other kinds",
       R"({"name":"cluster","services":[{"name":"n\u001b"},7,{"programId":["P"],"name":true},)"
       R"({"programId":"C","name":"c"}]})",
       {{"C", "c"}},
       {R"(entry 1 (name "n?") does not read: it has no programId)",
        "entry 2 does not read: it is a number, not an object",
        "entry 3 does not read: its programId is an array"},
       3},
      {"more than are named",
       "[1,2,3,4,5,6,7,8,9,10]",
       {},
       {"entry 1 does not read: it is a number, not an object",
        "entry 2 does not read: it is a number, not an object",
        "entry 3 does not read: it is a number, not an object",
        "entry 4 does not read: it is a number, not an object",
        "entry 5 does not read: it is a number, not an object",
        "entry 6 does not read: it is a number, not an object",
        "entry 7 does not read: it is a number, not an object",
        "entry 8 does not read: it is a number, not an object"},
       10},
  };
  auto& service = testing::ServiceStandIn::instance();
  const Settings settings = Settings().set(Setting::MireltaUrl, service.url());
  // The clock stands still at 1'700'000'000'000 milliseconds, which the frame's header must show
  // in seconds as taken_at=1700000000.
  const Context ctx =
      testing::with_still_time(testing::command_context_with(settings), 1'700'000'000'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is one shared instance, so the previous case's reply has to go before this one
    // is set.
    service.reset();
    // Both commands below fetch the registry in the same case, so the scripted reply has to serve
    // more than one request.
    service.script({.method = "GET", .path = "/api/aea/registry", .body = c.body, .always = true});
    const bool whole = c.refusal.empty();
    const bool degraded = !whole || c.unreadable > 0;

    // `vmr agent registry list`: the agents, then a DEGRADED line for each entry left out.
    std::string said;
    if (whole) {
      // The heading counts the elements of the array, readable or not: one good entry and three
      // bad ones give "4 agents".
      const size_t elements = c.listed.size() + c.unreadable;
      said = fmt::format("Velmor AI Router · mirelta AEA registry — {} agent{}\n\n", elements,
                         elements == 1 ? "" : "s");
      for (const auto& [id, name] : c.listed) said += fmt::format("  {:<22} {}\n", name, id);
      for (const std::string& n : c.named) said += "DEGRADED — registry " + n + " (exit 2).\n";
      // With ten bad entries and eight of them named, this line reports "2 more".
      if (c.unreadable > c.named.size()) {
        said += fmt::format("DEGRADED — {} more registry entries do not read (exit 2).\n",
                            c.unreadable - c.named.size());
      }
      // The hint on running a task is expected just when every entry was read; a partial list ends
      // with its DEGRADED lines.
      if (!degraded) {
        said += "\nRun a task with one:  vmr agent registry run <name> \"the task\"\n";
      }
    } else {
      // A refused reply yields this single line, without the heading, so that no count of agents
      // is suggested.
      said = "vmr agent registry: " + c.refusal + "\n";
    }
    {
      // The list goes to standard error, so that is what is compared. The block ends this capture
      // before the second command runs.
      testing::CapturedStderr err;
      const std::vector<std::string_view> words{"list"};
      const CommandResult listed = agent::run_registry_command(ctx, words);
      EXPECT_EQ(err.text, said);
      if (degraded) {
        // Even when some entries were read and listed, one bad entry makes the command fail, and
        // the error must be of the network class.
        EXPECT_EQ(listed, fail(Error::BadResponseShape));
        EXPECT_TRUE(is_network_error(Error::BadResponseShape));
      } else {
        EXPECT_TRUE(listed);
      }
    }

    // `vmr ops --registry`: the same entries in the programs table, the same left out under the
    // DEGRADED line.
    std::string rows;
    // ops_write_padded fills a field but does not cut it, so this builds the right rows as long as
    // the cases keep names within 20 columns and ids within 12 characters, below which the frame
    // does not shorten them.
    for (const auto& [id, name] : c.listed) {
      rows += "  ?  ";
      ops_write_padded(rows, name, 20);
      rows += ' ';
      ops_write_padded(rows, id, 15);
      rows += " —      —          \n";
    }
    // Covers an empty registry, a refused reply and a registry in which no entry reads; the table
    // looks the same in all three.
    if (rows.empty()) rows = "  (no programs registered)\n";
    std::string named;
    for (const std::string& n : c.named) named += "   mirelta_registry " + n + "\n";
    if (c.unreadable > c.named.size()) {
      named += fmt::format("   mirelta_registry {} more entries do not read\n",
                           c.unreadable - c.named.size());
    }
    testing::CapturedStdout out;
    // The view also scans the machine that runs the test, so its local-agents rows are not known
    // in advance. The expected text therefore stops at that block's title.
    const Result<void> shown = ops_registry_view(ctx, 80);
    const std::string frame = out.text();
    const std::string head =
        "NOTE: --registry shows the mirelta AEA registry. These are NOT Velmor\n"
        "agents. For your own agent fleet, run `vmr ops` with no flags.\n" +
        rule_line("═", 80) + " vmr ops · taken_at=1700000000 · window=3600s\n" +
        (degraded ? degraded_lines(named) : "") + rule_line("═", 80) +
        "\nMIRELTA PROGRAMS (AEA registry — deployed program ids, NOT running agents)\n" +
        rule_line("─", 80) +
        "  S  NAME                 PROGRAM         TXS    LAST SLOT  ACTIVITY\n" + rows +
        "\nLOCAL AGENTS (this host)\n";
    // Checked for failing cases too: the frame has to be written before the error is returned.
    EXPECT_TRUE(frame.starts_with(head)) << frame;
    // The newline after the number keeps a count of 1 from matching 10 or 12.
    EXPECT_NE(frame.find(fmt::format("? unqueried {}\n", c.listed.size())), std::string::npos);
    if (degraded) {
      // The same bad reply gives BadResponse here and BadResponseShape from the list command; the
      // two are not interchangeable.
      EXPECT_EQ(shown, fail(Error::BadResponse));
    } else {
      EXPECT_TRUE(shown);
    }
  }
}

}  // namespace
}  // namespace vmr::ops
