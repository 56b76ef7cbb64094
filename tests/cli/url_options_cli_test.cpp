// Every address a command line can hand the program, from every place that can bring one (the
// global flags, the environment, config.ini, `config set`, the commands' own URL options), meets
// the one endpoint check before anything is fetched or opened: another scheme, a space or a control
// byte is refused with the option or variable named, and a listener on loopback sees no
// connection; a scheme in capitals is accepted.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/loopback_peer.hpp"
#include "support/test_files.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

const std::string kAnyAccountWord = "11111111111111111111111111111111";
const std::string kAnyCoinId = "0x" + std::string(64, '1');
// A key whose address derives (not a funded one: nothing is sent to a chain here).
const std::string kUnfundedRhKey = std::string(63, '0') + "1";

// `text` with every "{name}" replaced by `value`.
std::string fill_mark(std::string text, const std::string& name, const std::string& value) {
  const std::string mark = "{" + name + "}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), value);
    at += value.size();
  }
  return text;
}

// One road by which an address reaches the program: the line and environment, "{url}" standing
// for the address.
struct UrlRoad {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env = {};
  std::string what = "RPC";  // the refusal's "Error: Invalid <what> URL"
  std::string after = {};    // what follows the refusal line ("{file}": config.ini's path)
  bool fetches = false;      // an accepted address is fetched: the listener sees a connection
  bool websocket = false;    // takes ws:// and wss://
  bool in_file = false;      // the address is saved in config.ini before the run
  // The terminal application: an accepted address starts it, which a child process runs (it ends
  // at once without a terminal); the relay's thread may not have connected by then.
  bool app = false;
};

// One form of address, "{base}" standing for "127.0.0.1:<port>" and "{s}" for the road's scheme
// (http or ws).
struct UrlForm {
  std::string name;
  std::string url;
  std::string fault;  // the refusal's tail; empty: accepted
  std::string shown;  // the address as the refusal shows it
};

std::string set_by_line(const std::string& var) {
  return "  set by " + var + "; correct it or unset it\n";
}

TEST(UrlOptionsCli, EveryRoadRefusesWhatCannotBeOpened) {
  LoopbackPeer peer(PeerMode::Echo);
  const std::string base = "127.0.0.1:" + std::to_string(peer.port());
  const std::string controls = ". Must not contain spaces or control characters";
  const std::string kBadHost =
      ". Must name its host as a name, four numbers with dots or an IPv6 address in brackets";
  const std::vector<UrlForm> forms = {
      {"file", "file:///etc/hostname", "scheme", "file:///etc/hostname"},
      {"ftp", "ftp://{base}/", "scheme", "ftp://{base}/"},
      {"control", "{s}://{base}/\x1b]0;PWNED\x07", controls, "{s}://{base}/\\x1b]0;PWNED\\x07"},
      {"space", "{s}://{base}/a b", controls, "{s}://{base}/a b"},
      {"capitals", "{S}://{base}/", "", ""},
      // curl would open 127.0.0.1 while no host is shown.
      {"empty host", "{s}:///{base}/", ". Must name a host after the scheme", "{s}:///{base}/"},
      // curl reads a bare number as an IPv4 address (8545 is 0.0.33.69).
      {"bare number", "{s}://8545/", kBadHost, "{s}://8545/"},
      {"zone id", "{s}://[fe80::1%25eth0]:1/", kBadHost,
       "<address not shown: a host that does not read>"},
      {"port", "{s}://127.0.0.1:99999/", ". Must give its port as a number from 1 to 65535",
       "<address not shown: a port that is not a number from 1 to 65535>"},
      {"sign in the port", "{s}://127.0.0.1:+1/",
       ". Must give its port as a number from 1 to 65535",
       "<address not shown: a port that is not a number from 1 to 65535>"},
      // A browser reads '\\' as '/': the host it opens would be another.
      {"backslash", "{s}://{base}\\@127.0.0.2/",
       ". Must not contain '\\': a browser reads it as '/' (write it as %5C)",
       "<address not shown: a backslash before its path>"},
      {"right-to-left override", "{s}://{base}/\xe2\x80\xae", controls,
       "{s}://{base}/\\xe2\\x80\\xae"},
  };
  const std::map<std::string, std::string> rh_key = {{"RH_PRIVATE_KEY", kUnfundedRhKey}};
  const std::vector<UrlRoad> roads = {
      {"--rpc-url", {"--rpc-url", "{url}", "account", kAnyAccountWord}, {}, "RPC", {}, true},
      {"--url", {"--url", "{url}", "account", kAnyAccountWord}, {}, "RPC", {}, true},
      {"VELMOR_RPC_URL",
       {"account", kAnyAccountWord},
       {{"VELMOR_RPC_URL", "{url}"}},
       "RPC",
       set_by_line("VELMOR_RPC_URL"),
       true},
      {"config.ini",
       {"account", kAnyAccountWord},
       {},
       "RPC",
       "  saved in {file} (rpc_url); 'vmr config set rpc_url <url>' replaces it\n",
       true,
       false,
       true},
      {"VELMOR_RH_RPC_URL",
       {"rh", "info", kAnyCoinId},
       {{"VELMOR_RH_RPC_URL", "{url}"}},
       "launchpad RPC",
       set_by_line("VELMOR_RH_RPC_URL"),
       true},
      {"VELMOR_RELAY_URL",
       {"chan", "threads"},
       {{"VELMOR_RELAY_URL", "{url}"}},
       "board relay",
       set_by_line("VELMOR_RELAY_URL"),
       true,
       true},
      {"config set rpc_url", {"config", "set", "rpc_url", "{url}"}},
      {"config set url", {"config", "set", "url", "{url}"}},
      {"tui --url", {"tui", "--url", "{url}"}, {}, "--url", {}, true, false, false, true},
      {"tui --rpc-url",
       {"tui", "--rpc-url", "{url}"},
       {},
       "--rpc-url",
       {},
       true,
       false,
       false,
       true},
      {"tui --relay", {"tui", "--relay", "{url}"}, {}, "--relay", {}, false, true, false, true},
      {"rh send --rpc", {"rh", "send", "1", "--rpc", "{url}"}, rh_key, "--rpc", {}, true},
      {"rh create --rpc", {"rh", "create", "Coin", "CN", "--rpc", "{url}"}, rh_key, "--rpc"},
      {"rh buy --rpc", {"rh", "buy", kAnyCoinId, "1", "--rpc", "{url}"}, rh_key, "--rpc"},
      {"rh sell --rpc", {"rh", "sell", kAnyCoinId, "1", "--rpc", "{url}"}, rh_key, "--rpc"},
  };
  for (const UrlRoad& road : roads) {
    for (const UrlForm& form : forms) {
      SCOPED_TRACE(road.name + " × " + form.name);
      const auto fill = [&](std::string text) {
        text = fill_mark(std::move(text), "base", base);
        text = fill_mark(std::move(text), "s", road.websocket ? "ws" : "http");
        return fill_mark(std::move(text), "S", road.websocket ? "WS" : "HTTP");
      };
      const std::string url = fill(form.url);
      const std::string home = make_temp_dir();
      const std::string file = home + "/.config/velmor/config.ini";
      std::map<std::string, std::string> env = {{"HOME", home}};
      for (const auto& [name, value] : road.env) env[name] = fill_mark(value, "url", url);
      if (road.in_file) {
        ASSERT_EQ(run_vmr_in_process({"config", "network", "mainnet"}, env).exit_code, 0);
        std::ofstream(file, std::ios::app) << "rpc_url = " << url << "\n";
      }
      std::vector<std::string> args;
      for (const std::string& a : road.args) args.push_back(fill_mark(a, "url", url));
      const bool saves = road.args[0] == "config";

      const bool accepted = form.fault.empty();
      if (accepted && road.app && !road.fetches) continue;
      const int before = peer.connections();
      const VmrRun r =
          accepted && road.app ? run_vmr(args, env, std::string()) : run_vmr_in_process(args, env);
      const std::string refusal = "Error: Invalid " + road.what + " URL '";
      if (accepted) {
        EXPECT_EQ(r.err.find(refusal), std::string::npos) << r.err;
        if (road.fetches) {
          EXPECT_GT(peer.connections(), before) << r.err;
        }
        if (saves) {
          EXPECT_EQ(r.exit_code, 0) << r.err;
          EXPECT_EQ(read_file(file), "rpc_url = " + url + "\n");
        }
        continue;
      }
      const std::string fault = form.fault != "scheme" ? form.fault
                                : road.websocket       ? ". Must start with ws:// or wss://"
                                                       : ". Must start with http:// or https://";
      EXPECT_EQ(r.err, refusal + fill(form.shown) + "'" + fault + "\n" +
                           fill_mark(road.after, "file", file) + "error: InvalidArgument\n");
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(peer.connections(), before);
      EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
      EXPECT_EQ(r.err.find('\x07'), std::string::npos);
      if (saves) {
        EXPECT_EQ(read_file(file), "");
      }
    }
  }
}

// A relay URL with user information is refused wherever it comes from, before a connection: the
// password is in no output, and no user information is taken for the relay's host.
TEST(UrlOptionsCli, RelayUserInformationIsRefusedAndNeverShown) {
  LoopbackPeer peer(PeerMode::Echo);
  const std::string base = "127.0.0.1:" + std::to_string(peer.port());
  const std::string refused = ": the relay URL must not carry a user name or password\n";
  const std::vector<std::vector<std::string>> by_variable = {
      {"chan", "threads"}, {"chan", "/b/"}, {"/b/"}, {"chan", "board", "create", "x"}};
  for (const std::string scheme : {"ws", "wss"}) {
    const std::string url = scheme + "://u:SECRETPW@" + base + "/x";
    const std::string shown = scheme + "://***@" + base + "/x";
    struct Line {
      std::vector<std::string> args;
      std::map<std::string, std::string> env;
      std::string refusal;
    };
    std::vector<Line> lines;
    for (const auto& args : by_variable) {
      lines.push_back({args,
                       {{"VELMOR_RELAY_URL", url}},
                       "Error: Invalid board relay URL '" + shown + "'" + refused +
                           set_by_line("VELMOR_RELAY_URL") + "error: InvalidArgument\n"});
    }
    lines.push_back(
        {{"tui", "--relay", url},
         {},
         "Error: Invalid --relay URL '" + shown + "'" + refused + "error: InvalidArgument\n"});
    for (const Line& line : lines) {
      SCOPED_TRACE(args_trace(line.args) + url);
      const VmrRun r = run_vmr_in_process(line.args, line.env);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, line.refusal);
      EXPECT_EQ(r.err.find("SECRETPW"), std::string::npos);
      EXPECT_EQ(r.out.find("SECRETPW"), std::string::npos);
    }
  }
  EXPECT_EQ(peer.connections(), 0);
}

}  // namespace
}  // namespace vmr::testing
