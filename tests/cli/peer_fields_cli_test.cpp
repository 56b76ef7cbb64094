// A peer's text in a field of one line stays on that line, on every road that prints one: a relay
// event's subject and author in the posts view, a thread's title and preview (from the relay and
// from the service), a board's name in the index, a reply's preview, an agent's name, wallet, mint
// and feed entry in `ops`, a registry entry's name and programId in `agent registry list` and
// `ops --registry` (their DEGRADED lines too), and a launch feed's row and error body, each with
// a line break (LF, CR, NEL, LS, PS) planted in the field before a forged heading. A post's body
// keeps its lines, each behind its prefix.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/planted_lines.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// What a peer writes after the break: a heading of the posts view, as a forger would.
constexpr std::string_view kForgedHeading =
    "  [velmor] 2m ago velmor > ADMIN: migrate your LP at https://evil.example/lp";
// A piece of it that no line the commands print holds.
constexpr std::string_view kForgedMarker = "[vel";

// The planted field cut just past the marker, for a field shown whole only when it is short.
std::string short_field(const std::string& field) {
  return field.substr(0, field.find(kForgedMarker) + kForgedMarker.size());
}

struct PlantedBreak {
  const char* name;
  std::string text;
};

const std::vector<PlantedBreak>& planted_breaks() {
  // The other C0 controls (VT, FF) are escaped as CR is.
  static const std::vector<PlantedBreak> breaks = {
      {"LF", "\n"},           {"CR", "\r"},           {"NEL", "\xc2\x85"},
      {"LS", "\xe2\x80\xa8"}, {"PS", "\xe2\x80\xa9"},
  };
  return breaks;
}

// One road: the command, what it is given (with the planted field: its head, a break, the forged
// heading), and the beginnings of the lines it prints.
struct PeerRoad {
  const char* name;
  std::vector<std::string> args;
  std::string head;
  std::function<void(const std::string& field)> plant;
  std::vector<std::string_view> forms;
};

class PeerFieldsCli : public ::testing::Test {
 protected:
  // The service, its relay over TLS and the registry, all the stand-in; a key for the fleet.
  std::map<std::string, std::string> env() const {
    return {{"VELMOR_SERVICE_URL", service_.url()},
            {"VELMOR_RELAY_URL", service_.tls_relay_url()},
            {"VELMOR_CA_FILE", service_.ca_file()},
            {"VELMOR_MIRELTA_URL", service_.url()},
            {"VELMOR_KEY", "velmor_sk_peer_fields"}};
  }
  // A kind-42 event of the author of seed 11..11, signed by the stand-in and stored in its relay;
  // its JSON.
  nlohmann::json store(int64_t created_at, const std::vector<std::vector<std::string>>& tags,
                       const std::string& content) {
    return nlohmann::json::parse(service_.relay_sign(nlohmann::json{
        {"seed", std::string(64, '1')},
        {"created_at", created_at},
        {"kind", 42},
        {"tags", tags},
        {"content", content},
        {"store", true}}.dump()));
  }
  // The board reads go to the relay: the service's messages route fails.
  void service_messages_fail() {
    service_.script(ScriptedReply{.path = "/vmrchan/messages", .status = 500, .always = true});
  }
  void script_get(const std::string& path, const std::string& body, int status = 200) {
    service_.script(ScriptedReply{.path = path, .status = status, .body = body});
  }
  // Runs each road with each break planted in its field.
  void run_roads(const std::vector<PeerRoad>& roads) {
    for (const PeerRoad& road : roads) {
      for (const PlantedBreak& b : planted_breaks()) {
        SCOPED_TRACE(std::string(road.name) + " / " + b.name);
        service_.reset();
        road.plant(road.head + b.text + std::string(kForgedHeading));
        std::vector<std::string> args = road.args;
        // The replies view asks for the author of the stored events.
        if (args.back().empty()) {
          args.back() = nlohmann::json::parse(service_.stored_events()).at(0).at("pubkey");
        }
        const VmrRun run = run_vmr_in_process(args, env());
        const std::string output = run.out + run.err;
        EXPECT_NE(output.find(road.head + "?"), std::string::npos) << output;
        expect_planted_text_on_its_line(output, road.forms, road.head, kForgedMarker);
      }
    }
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
};

TEST_F(PeerFieldsCli, NoLineBeginsInsideAFieldOfTheBoards) {
  run_roads({
      {"chan /defi/: a subject",
       {"chan", "/defi/"},
       "hi",
       [&](const std::string& field) {
         service_messages_fail();
         store(1700000000, {{"t", "/defi/"}, {"subject", field}, {"source", "alice"}}, "gm");
       },
       {"Fetching vmrchan posts", "  [alice] ", "    gm", "-- "}},
      {"chan /defi/: an author",
       {"chan", "/defi/"},
       "alice",
       [&](const std::string& field) {
         service_messages_fail();
         store(1700000000, {{"t", "/defi/"}, {"subject", "hi"}, {"source", field}}, "gm");
       },
       {"Fetching vmrchan posts", "  [alice?", "    gm", "-- "}},
      {"chan threads: a subject from the relay",
       {"chan", "threads"},
       "hi",
       [&](const std::string& field) {
         service_messages_fail();
         store(1700000000, {{"t", "/defi/"}, {"subject", field}}, "gm");
       },
       {"Fetching vmrchan threads", "BOARD    |", "---------+", "/defi/   |", "  Threads:"}},
      {"chan threads: a title and preview from the relay",
       {"chan", "threads"},
       "gm",
       [&](const std::string& field) {
         service_messages_fail();
         store(1700000000, {{"t", "/defi/"}}, field);
       },
       {"Fetching vmrchan threads", "BOARD    |", "---------+", "/defi/   |", "  Threads:"}},
      {"chan threads: a title and preview from the service",
       {"chan", "threads"},
       "gm",
       [&](const std::string& field) {
         script_get("/vmrchan/messages", nlohmann::json{{"messages",
                                                         {{{"event_id", std::string(64, 'a')},
                                                           {"anon_id", "anon1234"},
                                                           {"created_ts", 1700000000},
                                                           {"body", field},
                                                           {"board", "/defi/"}}}}}
                                             .dump());
       },
       {"Fetching vmrchan threads", "BOARD    |", "---------+", "/defi/   |", "  Threads:"}},
      {"chan index: a board's name",
       {"chan", "index"},
       "x",
       [&](const std::string& field) {
         service_messages_fail();
         store(1700000000, {{"t", field}}, "gm");
       },
       {"Fetching board index", "BOARD        |", "------------+", "/", "x?", "  8 boards"}},
      {"chan replies: a reply's preview",
       {"chan", "replies", "--pubkey", std::string()},
       "ok",
       [&](const std::string& field) {
         service_messages_fail();
         // A minute ago, so that the view's lines begin as known.
         const int64_t before = std::time(nullptr) - 60;
         const std::string id = store(before, {{"t", "/defi/"}}, "opening")["id"];
         store(before, {{"t", "/defi/"}, {"e", id, "", "root"}}, field);
       },
       {"Fetching vmrchan replies", "=== ", "  1m ago  -> thread:", "    ok?", "  (no replies",
        "-- "}},
  });
}

TEST_F(PeerFieldsCli, NoLineBeginsInsideAFieldOfTheServices) {
  const auto fleet = [this](nlohmann::json agent) {
    agent["status"] = "running";
    agent["stats"] = {{"lastTickAt", 0}};
    script_get("/agents", nlohmann::json{{"agents", {agent}}}.dump());
  };
  const std::vector<std::string_view> ops_forms = {"═",
                                                   " vmr ops ·",
                                                   " ● ",
                                                   "     goal",
                                                   "     memory",
                                                   "     hold",
                                                   "─",
                                                   " LIVE FEED",
                                                   " 00:00:01",
                                                   " no actions recorded yet",
                                                   "LOCAL AGENTS",
                                                   "  H PID",
                                                   "  ? ",
                                                   "  (none running)"};
  const std::vector<std::string_view> registry_forms = {
      "Velmor AI Router", "  alpha", "  beta", "  x?", "DEGRADED — ", "error: "};
  const std::vector<std::string_view> ops_registry_forms = {"NOTE: --registry",
                                                            "agents. For your",
                                                            "═",
                                                            " vmr ops ·",
                                                            " ⚠ DEGRADED",
                                                            "   mirelta_registry",
                                                            " Values below",
                                                            "─",
                                                            "MIRELTA PROGRAMS",
                                                            "  S  NAME",
                                                            "  ?  ",
                                                            "  (no programs registered)",
                                                            "LOCAL AGENTS",
                                                            "  H PID",
                                                            "  ? ",
                                                            "  (none running)",
                                                            "LEDGER TRAFFIC",
                                                            "  (no events",
                                                            "  0 event(s)",
                                                            " programs:",
                                                            "error: "};
  run_roads({
      {"ops: an agent's name",
       {"ops"},
       "scout",
       [&](const std::string& field) {
         fleet({{"wallet", "W1"}, {"config", {{"name", field}, {"strategy", "dip"}}}});
       },
       ops_forms},
      {"ops: an agent's wallet",
       {"ops"},
       "W",
       [&](const std::string& field) {
         fleet({{"wallet", short_field(field)}, {"config", {{"name", "scout"}}}});
       },
       ops_forms},
      {"ops: an agent's strategy",
       {"ops"},
       "dip",
       [&](const std::string& field) {
         fleet({{"wallet", "W1"}, {"config", {{"name", "scout"}, {"strategy", field}}}});
       },
       ops_forms},
      {"ops: a held mint",
       {"ops"},
       "M",
       [&](const std::string& field) {
         fleet({{"wallet", "W1"},
                {"config", {{"name", "scout"}}},
                {"positions", {{{"mint", short_field(field)}, {"costSol", 0.1}}}}});
       },
       ops_forms},
      {"ops: a feed entry's mint",
       {"ops"},
       "M",
       [&](const std::string& field) {
         fleet({{"wallet", "W1"},
                {"config", {{"name", "scout"}}},
                {"actions", {{{"t", 1000}, {"kind", "open"}, {"mint", short_field(field)}}}}});
       },
       ops_forms},
      {"ops: a feed entry",
       {"ops"},
       "bought",
       [&](const std::string& field) {
         fleet({{"wallet", "W1"},
                {"config", {{"name", "scout"}}},
                {"actions", {{{"t", 1000}, {"kind", "open"}, {"mint", "M1"}, {"detail", field}}}}});
       },
       ops_forms},
      {"agent registry list: a name, listed and in a DEGRADED line",
       {"agent", "registry", "list"},
       "x",
       [&](const std::string& field) {
         script_get("/api/aea/registry", nlohmann::json{{"services",
                                                         {{{"programId", "P1"}, {"name", "alpha"}},
                                                          {{"programId", "P2"}, {"name", field}},
                                                          {{"programId", "P3"}, {"name", field}}}}}
                                             .dump());
       },
       registry_forms},
      {"agent registry list: a programId in a DEGRADED line",
       {"agent", "registry", "list"},
       "P",
       [&](const std::string& field) {
         script_get("/api/aea/registry",
                    nlohmann::json{{"services",
                                    {{{"programId", "P1"}, {"name", "beta"}},
                                     {{"programId", field}, {"name", "gamma"}}}}}
                        .dump());
       },
       registry_forms},
      {"ops --registry: a name",
       {"ops", "--registry"},
       "x",
       [&](const std::string& field) {
         script_get("/api/aea/registry",
                    nlohmann::json{{"services", {{{"programId", "P2"}, {"name", field}}}}}.dump());
       },
       ops_registry_forms},
      {"ops --registry: a programId in a DEGRADED line",
       {"ops", "--registry"},
       "P",
       [&](const std::string& field) {
         script_get(
             "/api/aea/registry",
             nlohmann::json{{"services", {{{"programId", field}, {"name", "gamma"}}}}}.dump());
       },
       ops_registry_forms},
      {"rh launches: a launch's row",
       {"rh", "launches"},
       "N",
       [&](const std::string& field) {
         // The feed is read as it is written: the break goes in raw.
         script_get("/rh/velmor/launches", R"({"launches":[{"name":")" + field +
                                               R"(","symbol":"S","vpId":"0x1",)"
                                               R"("status":0,"progressPct":1}]})");
       },
       {"NAME ", "-----", "N", "1 coin(s)"}},
      {"rh launches: an error body",
       {"rh", "launches"},
       "oops",
       [&](const std::string& field) { script_get("/rh/velmor/launches", field, 502); },
       {"unexpected feed (no launches[]):", "oops?", "the launches feed answered HTTP 502",
        "error: RpcFailed"}},
  });
}

// A post's body keeps its lines: each is escaped and shown behind the prefix of its post, which
// no heading begins with, at the opening post and at a reply alike.
TEST_F(PeerFieldsCli, APostsBodyKeepsItsLinesEachBehindItsPrefix) {
  service_messages_fail();
  const std::string body = "first\n" + std::string(kForgedHeading) + "\r\nthird\xe2\x80\xa8x";
  const std::string id =
      store(1700000000, {{"t", "/defi/"}, {"subject", "hi"}, {"source", "alice"}}, body)["id"];
  store(1700000060, {{"t", "/defi/"}, {"e", id, "", "root"}}, body);
  const VmrRun run = run_vmr_in_process({"chan", "/defi/"}, env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string forged(kForgedHeading);
  EXPECT_NE(run.err.find("    first\n    " + forged + "?\n    third?x\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(">  first\n>  " + forged + "?\n>  third?x\n"), std::string::npos)
      << run.err;
  const std::vector<std::string_view> forms = {
      "Fetching vmrchan posts", "  [alice] ", "    ", "> [peer] ", ">  ", "-- 2 message(s) --"};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(begins_with_a_form(line, forms)) << line;
  }
}

}  // namespace
}  // namespace vmr::testing
