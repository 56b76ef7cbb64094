// The local scan from a fake `ps` and the registry frame.
#include "agents/ops/local_agents.hpp"

#include <gtest/gtest.h>

#include "agents/ops/render.hpp"
#include "core/output.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::ops {
namespace {

std::string rule_line(std::string_view glyph, size_t n) {
  std::string out;
  ops_write_rule(out, glyph, n);
  return out;
}

const std::string kLongLine = "/opt/bin/vmr agent " + std::string(281, 'x');  // 300 bytes

TEST(OpsLocalAgents, ScanFromAFakePs) {
  const std::string dir = testing::make_temp_dir();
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
  Result<std::vector<LocalAgent>> scanned;
  {
    testing::ScopedEnv path("PATH", dir);
    scanned = ops_scan_local_agents();
  }
  ASSERT_TRUE(scanned);
  ASSERT_EQ(scanned->size(), 3u);
  EXPECT_EQ((*scanned)[0].pid, 101);
  EXPECT_EQ((*scanned)[0].elapsed, 42u);
  EXPECT_EQ((*scanned)[0].command_line, "/usr/local/bin/vmr agent fix the build");
  EXPECT_EQ((*scanned)[1].pid, 106);
  EXPECT_EQ((*scanned)[2].command_line, kLongLine.substr(0, 120));
  EXPECT_FALSE((*scanned)[0].idle);

  // The block, with the command line cut to W - 40 bytes.
  std::string block;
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
  ops_print_local_agents(block, &none, 60);
  EXPECT_EQ(block, "\nLOCAL AGENTS (this host)\n" + rule_line("─", 80) +
                       "  H PID      ELAPSED   BURN/m TOOLS  TASK\n  (none running)\n");
  block.clear();
  ops_print_local_agents(block, nullptr, 80);
  EXPECT_EQ(block, "\nLOCAL AGENTS (this host)\n" + rule_line("─", 80) +
                       "  local view unavailable (not observable from this surface)\n");
}

TEST(OpsLocalAgents, NoPsIsAnError) {
  testing::ScopedEnv path("PATH", testing::make_temp_dir());
  EXPECT_FALSE(ops_scan_local_agents());
}

std::string registry_frame_tail(const std::string& programs_block, const std::string& counts,
                                bool degraded) {
  std::string out =
      "NOTE: --registry shows the mirelta AEA registry. These are NOT Velmor\n"
      "agents. For your own agent fleet, run `vmr ops` with no flags.\n" +
      rule_line("═", 80) + " vmr ops · taken_at=1700000000 · window=3600s\n";
  if (degraded) {
    out +=
        " ⚠ DEGRADED — these sources failed this tick: mirelta_registry\n"
        " Values below may be incomplete. Absent data shows as —, never 0.\n";
  }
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
  const std::string id44 = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
  // Each entry is read on its own, whatever the order of its members and the white space.
  const auto listed = ops_parse_registry(
      R"({"services": [ {"name": "alpha", "programId": "P1"},)"
      "\n"
      R"(  {"programId" : ")" +
      id44 + R"(", "name":"a-name-longer-than-twenty"}, {"programId":"P3","name":"g\u001bx"}]})");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].name, "alpha");
  EXPECT_EQ((*listed)[0].program_id, "P1");
  EXPECT_EQ((*listed)[1].program_id, id44);
  EXPECT_EQ(ops_count_programs_by_status(*listed, ProgramStatus::Unqueried), 3u);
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
    SCOPED_TRACE(body);
    EXPECT_FALSE(ops_parse_registry(body));
  }
  EXPECT_EQ(ops_registry_frame(std::vector<RegistryProgram>{}, &none, 1'700'000'000, 80),
            registry_frame_tail("  (no programs registered)\n", "0", false));
  EXPECT_EQ(ops_registry_frame(std::nullopt, &none, 1'700'000'000, 80),
            registry_frame_tail("  (no programs registered)\n", "0", true));
}

// Entries are the objects with a programId wherever they sit, in the order written; the list ends
// at an entry without a name, and what came before it is kept.
TEST(OpsRegistry, EntriesAtAnyDepthUpToTheFirstWithoutAName) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> listed;  // "programId=name" of each entry, in order
  };
  const std::vector<Case> cases = {
      {"a services array",
       R"({"services":[{"programId":"A","name":"a"},{"programId":"B","name":"b"}]})",
       {"A=a", "B=b"}},
      {"a programs array", R"({"programs":[{"programId":"A","name":"a"}]})", {"A=a"}},
      {"a bare array", R"([{"name":"a","programId":"A"}])", {"A=a"}},
      {"nested deeper, in written order",
       R"({"data":{"z":{"programId":"Z","name":"z"},"a":[{"x":{"programId":"Y","name":"y"}}]}})",
       {"Z=z", "Y=y"}},
      {"an entry before the ones it holds",
       R"({"programId":"O","name":"outer","children":[{"programId":"I","name":"inner"}]})",
       {"O=outer", "I=inner"}},
      {"an entry without a name ends the list",
       R"({"services":[{"programId":"A","name":"a"},{"programId":"B"},{"programId":"C","name":"c"}]})",
       {"A=a"}},
      {"a name that is no string ends it too",
       R"([{"programId":"A","name":"a"},{"programId":"B","name":7},{"programId":"C","name":"c"}])",
       {"A=a"}},
      {"objects without a programId are no entries",
       R"({"name":"cluster","services":[{"name":"n"},7,{"programId":5,"name":"x"},)"
       R"({"programId":"C","name":"c"}]})",
       {"C=c"}},
      {"the first entry without a name lists nothing", R"([{"programId":"A"}])", {}},
      {"no entries", R"({"services":[]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> listed;
    const auto parsed = ops_parse_registry(c.body);
    ASSERT_TRUE(parsed);
    for (const RegistryProgram& p : *parsed) {
      listed.push_back(p.program_id + "=" + p.name);
      EXPECT_EQ(p.status, ProgramStatus::Unqueried);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
}  // namespace vmr::ops
