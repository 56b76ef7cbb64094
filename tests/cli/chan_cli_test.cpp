// The board commands as a user runs them, against the product-service stand-in and its relay: a
// post and how each outcome ends the process, the thread listing from the service and, when that
// fails, from the relay over TLS, and an unreachable relay as a network failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "social/chan/chan_fixture.hpp"
#include "social/chan/relay_read.hpp"
#include "support/eventually.hpp"
#include "support/keypair_files.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr std::string_view kHeader =
    "BOARD    | DATE      | # | AUTHOR   | SUBJECT                         | USR | MSG | REP | "
    "PREVIEW\n";

class ChanCli : public ::testing::Test {
 protected:
  void SetUp() override { key_ = write_keypair_file(make_temp_dir(), 7); }

  // The environment of a run against the stand-in: the service, its relay over TLS and the
  // certificate to trust it with.
  std::map<std::string, std::string> env() const {
    return {{"VELMOR_SERVICE_URL", service_.url()},
            {"VELMOR_RELAY_URL", service_.tls_relay_url()},
            {"VELMOR_CA_FILE", service_.ca_file()},
            {"VELMOR_KEYPAIR", key_.path}};
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
  KeypairFile key_;
};

TEST_F(ChanCli, APostEndsAsItsOutcome) {
  struct Case {
    const char* name;
    std::optional<ScriptedReply> reply;
    std::string service_url;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"taken", std::nullopt, service_.url(), 0, "kind:42 thread msg posted to /defi/ [#"},
      {"refused",
       ScriptedReply{.method = "POST", .path = "/vmrchan/publish", .body = R"({"error":"no"})"},
       service_.url(), 1,
       "vmrchan: relay REFUSED the post: {\"error\":\"no\"}\nerror: CommandFailed\n"},
      {"the service is down", std::nullopt, "http://127.0.0.1:1", 2,
       "vmrchan: publish transport failed: curl: (7) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    if (c.reply) service_.script(*c.reply);
    auto vars = env();
    vars["VELMOR_SERVICE_URL"] = c.service_url;
    // The content comes from standard input without its line break.
    const VmrRun run = run_vmr({"chan", "post", "--board", "/defi/"}, vars, "gm\r\n");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    // A post that was taken is in the relay's store, which checked it again.
    const auto stored = nlohmann::json::parse(service_.stored_events());
    ASSERT_EQ(stored.size(), c.exit_code == 0 ? 1u : 0u);
    if (c.exit_code == 0) {
      EXPECT_EQ(stored[0]["content"], "gm");
      EXPECT_EQ(stored[0]["pubkey"], hex_encode(key_.pubkey.bytes));
    }
  }
}

// A post is listed from the service; with the service's messages route failing, from the relay
// over TLS. Control bytes that a post carries (DEL, a C1 control) are shown replaced.
TEST_F(ChanCli, ThreadsListAPostFromTheServiceAndFromTheRelay) {
  const VmrRun posted = run_vmr(
      {"chan", "post", "--board", "/defi/", "--subject", "hello", "gm\x7f!\xc2\x9b"}, env());
  ASSERT_EQ(posted.exit_code, 0) << posted.err;
  for (const bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "relay" : "service");
    if (relay) {
      service_.script(ScriptedReply{.path = "/vmrchan/messages", .status = 500, .always = true});
    }
    const VmrRun run = run_vmr({"threads", "--board", "/defi/"}, env());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("Fetching vmrchan threads...\n\n" + std::string(kHeader)))
        << run.err;
    // Over HTTP a post carries no subject: the title is the body's start.
    const std::string title = relay ? "hello" : "gm?!?";
    const std::string author = hex_encode(key_.pubkey.bytes).substr(0, 8);
    EXPECT_TRUE(run.err.find("\n/defi/   | ") != std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" |  1 | " + author + " | " + title +
                           std::string(31 - title.size(), ' ') + " |   1 |   1 |   0 | gm?!?\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Threads: 1  |  Total msgs: 1  |  Events fetched: 1\n"),
              std::string::npos);
  }
}

TEST_F(ChanCli, AnUnreachableRelayIsANetworkFailure) {
  service_.script(ScriptedReply{.path = "/vmrchan/messages", .status = 500, .always = true});
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"an untrusted certificate",
       {{"VELMOR_CA_FILE", ""}},
       "  status: certificate verify failed: self-signed certificate\n"},
      {"a closed port",
       {{"VELMOR_RELAY_URL", "wss://127.0.0.1:1/vmrchan"}},
       "  status: cannot connect to 127.0.0.1:1: ConnectionRefused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vars = env();
    for (const auto& [name, value] : c.changes) vars[name] = value;
    const VmrRun run = run_vmr({"chan", "threads"}, vars);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "Fetching vmrchan threads...\n\n"
              "vmrchan relay UNREACHABLE (not an empty board)\n"
              "  relay:  " +
                  vars["VELMOR_RELAY_URL"] + "\n" + c.status +
                  "  reads and posts stay blind until the relay answers\n"
                  "error: RelayUnreachable\n");
  }
}

// A relay that breaks the protocol fails every read, whether the breach answers the read itself
// (the service's route failing) or a reply pass after the service's posts: exit 2 with what the
// relay did, and none of the posts that came before the breach.
TEST_F(ChanCli, RelayBreachesFailEveryRead) {
  const VmrRun posted =
      run_vmr({"chan", "post", "--board", "/defi/", "--subject", "hello", "posted before"}, env());
  ASSERT_EQ(posted.exit_code, 0) << posted.err;
  const std::string stored = service_.stored_events();
  const std::string pubkey = hex_encode(key_.pubkey.bytes);
  const std::string broken_off =
      "the relay broke off a fragmented WebSocket message before its end";
  const std::string cut = "the relay cut a WebSocket frame short (the stream ended inside it)";
  const std::string oversize = "the relay sent a WebSocket message over the 1 MiB limit";
  struct Breach {
    std::string behaviour;
    std::string status;
  };
  const std::vector<Breach> on_the_read = {
      {R"({"fragment":"text"})", broken_off},
      {R"({"fragment":"close"})", broken_off},
  };
  const std::vector<Breach> on_a_reply_pass = {
      {R"({"oversize":1048577})", oversize},
      {R"({"cut":1})", cut},
      {R"({"cut":6})", cut},
      {R"({"fragment":"text"})", broken_off},
      {R"({"fragment":"close"})", broken_off},
      {R"({"fragment":"end"})", cut},
  };
  // The ten read words of chan, and the top-level words that reach them.
  const std::vector<std::vector<std::string>> reads = {
      {"chan", "index"},
      {"chan", "boards"},
      {"chan", "read"},
      {"chan", "browse"},
      {"chan", "threads"},
      {"chan", "thread"},
      {"chan", "own_threads", "--pubkey", pubkey},
      {"chan", "own-threads", "--pubkey", pubkey},
      {"chan", "replies", "--pubkey", pubkey},
      {"chan", "/defi/"},
      {"/defi/"},
      {"threads"},
      {"replies", "--pubkey", pubkey},
  };
  struct Case {
    std::vector<std::string> args;
    bool service_answers;  // the posts come from the service; the relay answers the reply pass
    Breach breach;
  };
  std::vector<Case> cases;
  for (const auto& args : reads) {
    for (const Breach& b : on_the_read) cases.push_back({args, false, b});
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{"chan", "/defi/"}, {"/defi/"}}) {
    for (const Breach& b : on_a_reply_pass) cases.push_back({args, true, b});
  }
  auto vars = env();
  vars["VELMOR_RELAY_URL"] = service_.relay_url();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") +
                 (c.service_answers ? " (reply pass) " : " ") + c.breach.behaviour);
    service_.reset();
    service_.plant_events(stored);
    if (!c.service_answers) {
      service_.script(ScriptedReply{.path = "/vmrchan/messages", .status = 500, .always = true});
    }
    service_.relay_behaviour(c.breach.behaviour);
    const VmrRun run = run_vmr_in_process(c.args, vars);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(
        run.err.ends_with("vmrchan relay UNREACHABLE (not an empty board)\n"
                          "  relay:  " +
                          service_.relay_url() + "\n  status: " + c.breach.status +
                          "\n  reads and posts stay blind until the relay answers\n"
                          "error: RelayUnreachable\n"))
        << run.err;
    EXPECT_EQ(run.err.find("posted before"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No posts received"), std::string::npos) << run.err;
  }
}

// The relay's ends of a read, met by every read word: the words, the posts the relay holds and
// how a run is judged. A read is complete only at the relay's end of stored events (EOSE), on the
// read itself (the service's read failing) and on a reply pass after the service's posts. Any
// other end fails the read (exit 2, what the relay did named, none of the posts that came before
// it); a notice is shown and the read goes on; the time run out after some events shows them with
// a line saying so; an event over the 512 KiB kept is left out, counted, and the posts after it
// are shown. A read keeps the product's bound, except where a row says otherwise.
class RelayEnds : public ChanCli {
 protected:
  // The shortened wait of the rows whose outcome does not hang on when the relay's bytes come.
  static constexpr uint64_t kWaitMs = 400;

  // Each read word, with what shows that it read the two posts. The first word of each command
  // also meets the ends that take the read's whole time; its other words run the same command.
  struct Word {
    std::vector<std::string> args;
    std::string shown;
    bool first_of_its_command = false;
  };
  enum class Planted { None, Posts, BigFirst };
  // How a row's read waits: the product's bound; kWaitMs from the request sent (for a relay that
  // never completes a message, so that its speed does not matter); or the product's bound ended
  // once the read has taken what the relay sent (for the time run out after it).
  enum class Wait { Own, Short, UntilAnswered };
  struct End {
    const char* name;
    std::string behaviour;
    Planted planted;
    std::string status;  // the failure's reason; empty: the posts are shown
    std::string line;    // what a read that shows the posts also says
    Wait wait = Wait::Own;
  };

  void SetUp() override {
    ChanCli::SetUp();
    opening_ = sign(1700000000, R"([["t","/defi/"],["subject","hello"]])", "posted before");
    const std::string id = nlohmann::json::parse(opening_)["id"];
    const std::string pubkey = nlohmann::json::parse(opening_)["pubkey"];
    reply_ =
        sign(1700000060, R"([["t","/defi/"],["e",")" + id + R"(","","root"]])", "replied before");
    big_ = sign(1700000120, R"([["t","/defi/"]])", std::string(600000, 'x'));

    const std::string index_row = "/defi/       |      2 |       1 | ";
    const std::string thread_row = "|   1 |   2 |   0 | posted before\n";
    const std::string your_reply = "  -> thread:" + id.substr(0, 8) + "...\n    replied before";
    const std::string reply_shown = "\n>  replied before\n";
    words_ = {
        {{"chan", "index"}, index_row, true},
        {{"chan", "boards"}, index_row},
        {{"chan", "read"}, thread_row, true},
        {{"chan", "browse"}, thread_row},
        {{"chan", "threads"}, thread_row},
        {{"chan", "thread"}, thread_row},
        {{"threads"}, thread_row},
        {{"chan", "own_threads", "--pubkey", pubkey}, thread_row, true},
        {{"chan", "own-threads", "--pubkey", pubkey}, thread_row},
        {{"chan", "replies", "--pubkey", pubkey}, your_reply, true},
        {{"replies", "--pubkey", pubkey}, your_reply},
        {{"chan", "/defi/"}, reply_shown, true},
        {{"/defi/"}, reply_shown},
    };
  }
  // An event of the author of seed 11..11, signed by the stand-in.
  std::string sign(int64_t created_at, const std::string& tags_json, const std::string& content) {
    return service_.relay_sign(nlohmann::json{
        {"seed", std::string(64, '1')},
        {"created_at", created_at},
        {"kind", 42},
        {"tags", nlohmann::json::parse(tags_json)},
        {"content", content}}.dump());
  }

  // Runs one word against one end: on the read itself, or on the reply pass after the service's
  // posts.
  void run_row(const Word& w, const End& e, bool reply_pass) {
    SCOPED_TRACE(w.args[0] + (w.args.size() > 1 ? " " + w.args[1] : "") +
                 (reply_pass ? " (reply pass): " : ": ") + e.name);
    service_.reset();
    if (e.planted == Planted::Posts) service_.plant_events("[" + opening_ + "," + reply_ + "]");
    if (e.planted == Planted::BigFirst) {
      service_.plant_events("[" + opening_ + "," + reply_ + "," + big_ + "]");
    }
    service_.relay_behaviour(e.behaviour);
    auto vars = env();
    vars["VELMOR_RELAY_URL"] = service_.relay_url();
    // A service URL too long for the messages route fails the service's read before it sends
    // anything: the read goes to the relay.
    if (!reply_pass) vars["VELMOR_SERVICE_URL"] = "http://127.0.0.1:1/" + std::string(240, 's');
    VmrRun run;
    const auto read = [&] { run = run_vmr_in_process(w.args, vars); };
    if (e.wait == Wait::Short) set_relay_wait_for_testing(kWaitMs);
    if (e.wait == Wait::UntilAnswered) {
      service_.run_until_relay_answered(read);
    } else {
      read();
    }
    set_relay_wait_for_testing(std::nullopt);
    if (e.status.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_NE(run.err.find(e.line), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(w.shown), std::string::npos) << run.err;
      return;
    }
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(
        run.err.ends_with("vmrchan relay UNREACHABLE (not an empty board)\n"
                          "  relay:  " +
                          service_.relay_url() + "\n  status: " + e.status +
                          "\n  reads and posts stay blind until the relay answers\n"
                          "error: RelayUnreachable\n"))
        << run.err;
    for (std::string_view text : {std::string_view(w.shown), std::string_view("posted before"),
                                  std::string_view("replied before")}) {
      EXPECT_EQ(run.err.find(text), std::string::npos) << run.err;
    }
  }

  // Every word meets the ends (or only the first word of each command), and the posts view also
  // on its reply pass.
  void run_rows(const std::vector<End>& ends, bool every_word) {
    for (const Word& w : words_) {
      if (!every_word && !w.first_of_its_command) continue;
      for (const End& e : ends) run_row(w, e, false);
    }
    for (const End& e : ends) {
      if (e.planted == Planted::Posts) run_row(posts_view(), e, true);
    }
  }
  const Word& posts_view() const { return words_[11]; }

  std::string opening_, reply_, big_;
  std::vector<Word> words_;
};

// Ends that come at once, on every word.
TEST_F(RelayEnds, EveryReadIsCompleteOnlyAtTheRelaysEnd) {
  const std::string before_end = "the relay closed the connection before the end of its reply";
  run_rows(
      {
          {"CLOSED", R"({"closed":"auth-required: sign in first"})", Planted::Posts,
           "the relay closed the subscription: auth-required: sign in first"},
          {"a close frame of code 1011", R"({"close":"03f3"})", Planted::Posts,
           before_end + " (code 1011)"},
          {"a close frame of code 5", R"({"close":"0005"})", Planted::Posts,
           before_end + " (code 5)"},
          {"a close frame of one byte", R"({"close":"03"})", Planted::Posts, before_end},
          {"a first frame that is a close frame", R"({"close":"03e8"})", Planted::None,
           before_end + " (code 1000)"},
          {"the end of the connection", R"({"drop":true})", Planted::Posts,
           "the relay ended the connection before the end of its reply"},
          {"a text that is not JSON", R"({"before":["{not json"]})", Planted::Posts,
           "the relay sent a message that is not JSON"},
          {"a continuation with no message open", R"({"stray":true})", Planted::Posts,
           "the relay sent a WebSocket continuation frame with no message open"},
          {"a notice, then the end", R"({"before":["[\"NOTICE\",\"slow down\"]"]})", Planted::Posts,
           "", "vmrchan relay notice: slow down\n"},
          // A read is its own: another subscription's end, or none's, ends nothing.
          {"another subscription's EOSE and CLOSED first",
           R"({"before":["[\"EOSE\",\"other-id\"]","[\"CLOSED\",\"other-id\",\"auth-required\"]"]})",
           Planted::Posts, "", ""},
          {"an EOSE of no subscription", R"({"before":["[\"EOSE\"]"]})", Planted::Posts, "", ""},
          // Each post counts once: the rows' counts are those of two posts.
          {"each event three times", R"({"repeat":3})", Planted::Posts, "", ""},
          {"a flood of notices", R"({"notices":1000})", Planted::Posts, "",
           "vmrchan relay notice: notice 5\n  (995 more relay notices not shown)\n"},
          {"a first event over 512 KiB", "{}", Planted::BigFirst, "",
           "  (1 event left out: past the 512 KiB a relay read keeps)\n"},
      },
      true);
}

// Ends that take the read's whole (shortened) time, on each command: a relay that floods,
// trickles, leaves a message unfinished or says nothing fails the read; one that sent the posts
// and never ended its reply has them shown.
TEST_F(RelayEnds, EveryReadEndsAtItsTimeByTheSameRule) {
  const std::string no_end = "the relay did not end its reply within 400 ms";
  run_rows(
      {
          {"a message never finished", R"({"fragment":"open"})", Planted::Posts,
           "the relay left a fragmented WebSocket message unfinished", "", Wait::UntilAnswered},
          {"silence", R"({"silent":true})", Planted::Posts, no_end, "", Wait::Short},
          {"pings without pause", R"({"flood":"ping","floodMs":3000})", Planted::Posts, no_end, "",
           Wait::Short},
          {"binary messages without pause", R"({"flood":"binary","floodMs":3000})", Planted::Posts,
           no_end, "", Wait::Short},
          {"a byte every 50 ms", R"({"trickle":50})", Planted::Posts, no_end, "", Wait::Short},
          {"the time run out after the posts", R"({"noEose":true})", Planted::Posts, "",
           "  (the relay did not end its reply in time; ", Wait::UntilAnswered},
      },
      false);
}

// A relay address in IPv6 form is read from the setting and connects, over ws:// and wss://.
TEST_F(ChanCli, AnIpv6RelayAddressIsRead) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "machine: this machine has no ::1";
  const VmrRun posted =
      run_vmr({"chan", "post", "--board", "/defi/", "--subject", "hello", "over ipv6"}, env());
  ASSERT_EQ(posted.exit_code, 0) << posted.err;
  for (const std::string& relay :
       {"ws://[::1]:" + std::to_string(service_.port()) + "/vmrchan",
        "wss://[::1]:" + std::to_string(service_.tls_port()) + "/vmrchan"}) {
    SCOPED_TRACE(relay);
    auto vars = env();
    vars["VELMOR_RELAY_URL"] = relay;
    // A service URL too long for the messages route sends the read to the relay.
    vars["VELMOR_SERVICE_URL"] = "http://127.0.0.1:1/" + std::string(240, 's');
    const VmrRun run = run_vmr_in_process({"chan", "threads"}, vars);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("| over ipv6\n"), std::string::npos) << run.err;
  }
}

// The listing counts what the relay's own subscription brought, each event once, and a relay that
// floods notices fills no terminal: another subscription's end before the events, each event
// three times, then 100,000 notices before the end.
TEST_F(ChanCli, ARelayReadIsItsOwnAndItsNoticesAreBounded) {
  const VmrRun posted =
      run_vmr({"chan", "post", "--board", "/defi/", "--subject", "hello", "first"}, env());
  ASSERT_EQ(posted.exit_code, 0) << posted.err;
  const VmrRun replied = run_vmr({"chan", "post", "--board", "/defi/", "second"}, env());
  ASSERT_EQ(replied.exit_code, 0) << replied.err;
  auto vars = env();
  vars["VELMOR_SERVICE_URL"] = "http://127.0.0.1:1/" + std::string(240, 's');
  struct Case {
    const char* name;
    std::string behaviour;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"another subscription's end, each event three times",
       R"({"before":["[\"EOSE\",\"other-id\"]","[\"EOSE\"]"],"repeat":3})", ""},
      {"100,000 notices", R"({"notices":100000})", "  (99995 more relay notices not shown)\n"},
  };
  // A flood of notices is work the test gives the read: it has the suite's ceiling for its reply,
  // not the program's 10 seconds, which a busy machine under the sanitizers may need for it.
  const RelayWait at_the_ceiling(kWorkCeiling.count());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.relay_behaviour(c.behaviour);
    const VmrRun run = run_vmr_in_process({"chan", "threads"}, vars);
    EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("Threads: 2  |  Total msgs: 2  |  Events fetched: 2\n"),
              std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 4096u);
  }
}

TEST_F(ChanCli, UsageAndUnknownWords) {
  const VmrRun usage = run_vmr({"chan"});
  EXPECT_EQ(usage.exit_code, 0);
  EXPECT_NE(usage.err.find("USAGE:\n    vmr chan <subcommand> [options]\n"), std::string::npos);
  const VmrRun reply = run_vmr({"chan", "reply"});
  EXPECT_EQ(reply.exit_code, 1);
  EXPECT_EQ(reply.err,
            "Usage: vmr chan reply <event-id> --board <board>\nerror: MissingArgument\n");
  // A word that no command takes is refused before the login: with no wallet store and no
  // keypair nothing is created, nothing is sent, and the reply does not hang on the service.
  struct Case {
    std::string word;
    std::string service_url;
  };
  const std::vector<Case> cases = {
      {"bogus", service_.url()},
      {"lsit", service_.url()},
      {"lsit", "http://127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.service_url);
    service_.reset();
    const std::string home = make_temp_dir();
    auto vars = env();
    vars.erase("VELMOR_KEYPAIR");
    vars["HOME"] = home;
    vars["VELMOR_SERVICE_URL"] = c.service_url;
    const VmrRun unknown = run_vmr({"chan", c.word}, vars);
    EXPECT_EQ(unknown.exit_code, 1) << unknown.err;
    EXPECT_TRUE(unknown.err.starts_with("Unknown chan subcommand: " + c.word +
                                        "\nvmrchan — the imageboard"))
        << unknown.err;
    EXPECT_TRUE(unknown.err.ends_with("error: InvalidArgument\n")) << unknown.err;
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "something was written under HOME";
  }
}

// The words of the top level that reach the board commands, with the exit status of each.
TEST_F(ChanCli, TopLevelWordsReachTheBoards) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{"/defi/"}, 0, "Fetching vmrchan posts [/defi/]...\n\n  (no posts found on /defi/)\n"},
      {{"threads", "-n", "5"}, 0, "Fetching vmrchan threads...\n"},
      {{"replies"}, 1, "Error: --pubkey <hex-pubkey> required for replies\n"},
      {{"boards", "index"}, 0, "Fetching board index from relay...\n"},
      {{"nostr", "list"}, 0, "\nvmrchan boards\n"},
      {{"vmrchan", "chat", "5042"}, 1, "Usage: vmr chan chat <chainId> <coinId>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const VmrRun run = run_vmr(c.args, env());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
  }
}

// Board creation ends as the relay answers: taken, refused, or not reachable (a network failure).
TEST_F(ChanCli, BoardCreationEndsAsTheRelayAnswers) {
  struct Case {
    const char* name;
    std::string behaviour;
    std::string relay_url;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"taken", "{}", service_.tls_relay_url(), 0, "Board created: /meta/\n"},
      {"refused", R"({"refuse":"blocked: closed"})", service_.tls_relay_url(), 1,
       "Error: relay rejected: [\"OK\",\""},
      {"CLOSED", R"({"closed":"auth-required: sign in first"})", service_.tls_relay_url(), 1,
       "Error: the relay refused the event: auth-required: sign in first\nerror: CommandFailed\n"},
      {"unreachable", "{}", "wss://127.0.0.1:1/vmrchan", 2,
       "vmrchan relay UNREACHABLE (not an empty board)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.relay_behaviour(c.behaviour);
    auto vars = env();
    vars["VELMOR_RELAY_URL"] = c.relay_url;
    const VmrRun run = run_vmr({"chan", "board", "create", "/meta/"}, vars);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
  }
}

// keygen and sign write their machine output, and only it, to standard output.
TEST_F(ChanCli, KeygenAndSignWriteToStandardOutput) {
  const std::string path = make_temp_dir() + "/post.key";
  const VmrRun made = run_vmr({"chan", "keygen", "--out", path});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  ASSERT_EQ(made.out.size(), 65u);
  const VmrRun again = run_vmr({"chan", "keygen", "--out", path});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "");
  const VmrRun signed_event =
      run_vmr({"chan", "sign", "--seed-file", path, "--tag", "t", "/defi/"}, {}, "hello\n");
  ASSERT_EQ(signed_event.exit_code, 0) << signed_event.err;
  const auto event = nlohmann::json::parse(signed_event.out);
  EXPECT_EQ(event["pubkey"], made.out.substr(0, 64));
  EXPECT_EQ(event["content"], "hello");
}

}  // namespace
}  // namespace vmr::testing
