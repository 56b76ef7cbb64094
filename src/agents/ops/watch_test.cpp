// `vmr ops` run as a process: one frame, --help, and the watch mode on a pseudo-terminal, which
// ends on SIGINT or SIGTERM with the normal screen back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr::ops {
namespace {

constexpr std::string_view kEnter = "\x1b[?1049h";
constexpr std::string_view kLeave = "\x1b[?1049l";
// The footer without its interval number. It closes a frame, so finding it means the whole frame
// has arrived.
constexpr std::string_view kFooterEnd = "s · Ctrl-C to exit\n";

struct WatchRun {
  std::string out;
  // The raw `waitpid` status, to be read with WIFSIGNALED and WTERMSIG. It stays 0 when the
  // terminal or the child could not be set up, so check `saw_frame` first.
  int status = 0;
  bool saw_frame = false;
};

// Runs `vmr ops --watch` with its standard output on a raw pseudo-terminal, sends `sig` once the
// first frame's footer arrived, and returns what it wrote and how it ended.
WatchRun interrupt_watch(int sig) {
  WatchRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return run;
  // Raw mode turns off output processing. Otherwise the terminal would turn each "\n" into "\r\n",
  // and neither the footer search nor the "\n...\n" expectations would match.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so the child keeps the terminal as its
  // standard output while the original descriptor closes at exec.
  posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const pid_t pid = testing::spawn_vmr({"ops", "--watch", "5"},
                                       {{"VELMOR_SERVICE_URL", "http://127.0.0.1:1"},
                                        // 5 s between frames become 50 ms.
                                        {"VELMOR_WAIT_SCALE", "0.01"}},
                                       actions);
  // The parent must give up its own slave descriptor: while it stayed open, the master would never
  // report the hang-up that ends the read loops.
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (pid < 0) {
    ::close(master);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool sent = false;
  bool ended = false;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline && !ended) {
    pollfd p{master, POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is looked at even when the child writes
    // nothing.
    if (::poll(&p, 1, 100) < 0) break;
    if (p.revents != 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child has ended
      run.out.append(buf, static_cast<size_t>(n));
    }
    // Searches all the output so far, because one read may end in the middle of the footer. `sent`
    // keeps later frames from sending the signal again.
    if (!sent && run.out.find(kFooterEnd) != std::string::npos) {
      run.saw_frame = true;
      ::kill(pid, sig);
      sent = true;
    }
    if (sent && run.out.ends_with(kLeave)) ended = true;
  }
  // Without a footer no signal went out, and the watch would keep running; killing it lets
  // `waitpid` return.
  if (!sent) ::kill(pid, SIGKILL);
  ::waitpid(pid, &run.status, 0);
  // Whatever the child wrote before it ended.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // The child is already reaped, so a zero time-out is enough: nothing more will be written.
    if (::poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.out.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  return run;
}

TEST(OpsWatch, EndsOnSignalsWithTheNormalScreenBack) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const WatchRun run = interrupt_watch(sig);
    ASSERT_TRUE(run.saw_frame) << run.out;
    // The child must die of the signal itself; a normal exit, even with a non-zero code, fails
    // here.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << run.status;
    // Enter the alternate screen, clear it, move the cursor home, then the frame's top rule, with
    // nothing written before.
    EXPECT_TRUE(run.out.starts_with(std::string(kEnter) + "\x1b[2J\x1b[H═")) << run.out;
    EXPECT_NE(run.out.find("no API key on this host"), std::string::npos);
    EXPECT_NE(run.out.find("\nLOCAL AGENTS (this host)\n"), std::string::npos);
    // The footer shows the interval asked for, 5 s, not the scaled 50 ms.
    EXPECT_NE(run.out.find("\n  refreshing every 5s · Ctrl-C to exit\n"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with(kLeave)) << run.out.substr(run.out.size() - 40);
    // The first occurrence is also the last bytes, so the normal screen comes back exactly once
    // and no frame is drawn over it.
    EXPECT_EQ(run.out.find(kLeave), run.out.size() - kLeave.size());
  }
}

TEST(OpsCommand, OneFrameAndHelp) {
  const testing::VmrRun once = testing::run_vmr({"ops", "--width", "60"});
  // The fleet is unknown without a key: the frame says so, and so does the exit status.
  EXPECT_EQ(once.exit_code, 1) << once.err;
  EXPECT_TRUE(once.out.find(" vmr ops · Velmor trading agents · 0 agent(s)\n") !=
              std::string::npos);
  EXPECT_NE(once.out.find("no API key on this host -- the fleet is UNKNOWN, not empty.\n"),
            std::string::npos);
  EXPECT_NE(once.out.find("\nLOCAL AGENTS (this host)\n"), std::string::npos);
  std::string rule;
  // The closing rule is 80 columns wide although `--width 60` was asked for.
  for (int i = 0; i < 80; ++i) rule += "═";
  EXPECT_TRUE(once.out.ends_with("\n" + rule + "\n")) << once.out;
  EXPECT_EQ(once.err, "error: MissingKey\n");

  const testing::VmrRun help = testing::run_vmr({"ops", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("vmr ops — birdview over Velmor trading agents\n\n"));
  EXPECT_TRUE(
      help.out.ends_with("  vmr ops --width <cols>  render width (default 100)\n\n"
                         "  needs a Velmor key: vmr agent login velmor_sk_...  (or VELMOR_KEY)\n"))
      << help.out;
}

// A fleet and the registry from the stand-in, and an unreachable registry.
TEST(OpsCommand, FleetAndRegistryFromTheStandIn) {
  auto& service = testing::ServiceStandIn::instance();
  service.script({.method = "GET",
                  .path = "/agents",
                  .body = R"({"agents":[{"wallet":"W1","status":"running","config":{"name":)"
                          R"("scout","strategy":"dip"},"stats":{"lastTickAt":0}}]})"});
  const testing::VmrRun fleet = testing::run_vmr(
      {"ops"}, {{"VELMOR_SERVICE_URL", service.url()}, {"VELMOR_KEY", "velmor_sk_e2e"}});
  EXPECT_EQ(fleet.exit_code, 0) << fleet.err;
  EXPECT_NE(fleet.out.find(" vmr ops · Velmor trading agents · 1 agent(s) · 1 running · net "
                           "+0.0000 SOL\n"),
            std::string::npos)
      << fleet.out;
  // The reply gives no mode and no profit figures, and the row still reads "paper" and +0.0000
  // SOL; a `lastTickAt` of 0 shows as STALE.
  EXPECT_NE(fleet.out.find("\n ● scout          W1            dip        paper [░░░░░░░░░░] "
                           "+0.0000 SOL  STALE\n"),
            std::string::npos)
      << fleet.out;

  service.script({.method = "GET",
                  .path = "/api/aea/registry",
                  .body = R"({"services":[{"programId":"P1","name":"alpha"}]})"});
  const testing::VmrRun registry =
      testing::run_vmr({"ops", "--registry"}, {{"VELMOR_MIRELTA_URL", service.url()}});
  EXPECT_EQ(registry.exit_code, 0) << registry.err;
  EXPECT_TRUE(registry.out.starts_with("NOTE: --registry shows the mirelta AEA registry."));
  // Fields absent from the registry entry are printed as "?" and "—".
  EXPECT_NE(registry.out.find("\n  ?  alpha                P1              —      —          \n"),
            std::string::npos)
      << registry.out;
  EXPECT_EQ(registry.out.find("DEGRADED"), std::string::npos);

  const testing::VmrRun down =
      testing::run_vmr({"ops", "--registry"}, {{"VELMOR_MIRELTA_URL", "http://127.0.0.1:1"}});
  // A failed source exits with 2, whereas the missing key above exits with 1.
  EXPECT_EQ(down.exit_code, 2) << down.err;
  EXPECT_EQ(down.err, "error: ServerUnreachable\n");
  EXPECT_NE(down.out.find(" ⚠ DEGRADED — these sources failed this tick: mirelta_registry\n"),
            std::string::npos);
  // The list looks the same as for an empty registry, so only the DEGRADED line, the error and the
  // exit status tell the two apart.
  EXPECT_NE(down.out.find("  (no programs registered)\n"), std::string::npos);

  // A reply that cannot be read, or is not a registry, is a failed fetch too, never an empty
  // registry.
  for (std::string_view body :
       {std::string_view("{\"services\":[{\"programId\":\"P1\",\"name\":\"\xff\"}]}"),
        std::string_view(R"({"services":[{"programId":"P1","name":"a","n":1e400}]})"),
        std::string_view(R"({"error":"rate limited","retry_after":30})")}) {
    SCOPED_TRACE(body);
    // The three bodies fail differently: a byte that is not valid UTF-8, a number beyond the range
    // of a double (about 1.8e308), and valid JSON without `services`.
    service.script({.method = "GET", .path = "/api/aea/registry", .body = std::string(body)});
    const testing::VmrRun unread =
        testing::run_vmr({"ops", "--registry"}, {{"VELMOR_MIRELTA_URL", service.url()}});
    EXPECT_EQ(unread.exit_code, 2) << unread.err;
    // The server did answer, so the error differs from the ServerUnreachable of the run before.
    EXPECT_EQ(unread.err, "error: BadResponse\n");
    EXPECT_NE(unread.out.find(" ⚠ DEGRADED — these sources failed this tick: mirelta_registry\n"),
              std::string::npos)
        << unread.out;
  }
}

}  // namespace
}  // namespace vmr::ops
