// The operator's policy over the coding agent's shell commands. It refuses destructive commands
// (deletion, moves, destructive git operations, truncating redirection), calls to competing AI
// and RPC providers, and a few operator rules, each with a fixed reason that names what to use
// instead. It reads the command line as text, not as a shell would: the command is cut into
// segments at the shell's separators (outside quotes), and each segment is checked against the
// rule table, the denied hosts and the redirection rule, in that order. The first refusal wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"

namespace vmr::agent {

struct BashPolicy {
  // Hosts that a command may not call: named in a URL (with or without a scheme, user
  // information or a port; letter case and a final "." do not matter), as the bare host given to
  // a program that connects (curl, wget, nc, ...), or through a variable the command sets itself.
  // Named alone as plain text (`echo api.openai.com`, `grep`) a host is allowed.
  std::vector<std::string> denied_hosts;
  // No segment may mention this host, nor its worker's name (the host with "-" for "."). Empty:
  // no deploy rule.
  std::string deploy_host;
  // The product service's base URL, named in the host refusal as the alternative.
  std::string service_url;
};

// The policy of the settings: VELMOR_AGENT_DENIED_HOSTS (host names separated by commas, blanks
// around them ignored), VELMOR_AGENT_DEPLOY_HOST and VELMOR_SERVICE_URL.
BashPolicy bash_policy_from_settings(const Settings& settings);

// None when `command` may run (whole); otherwise the refusal:
//   "bash: REFUSED by operator policy.\n  command: <segment>\n  reason: <reason>"
// or, for a denied host,
//   "bash: REFUSED by operator policy.\n  command: <segment>\n  host: <host>\n  reason: <reason>"
// where the segment is the trimmed segment that failed.
std::optional<std::string> bash_policy_check(std::string_view command, const BashPolicy& policy);

}  // namespace vmr::agent
