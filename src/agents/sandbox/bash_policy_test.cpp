// The operator's shell policy: commands to allowed or to the exact refusal.
#include "agents/sandbox/bash_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vmr::agent {
namespace {

constexpr const char* kRm =
    "deletion requires explicit operator approval. Report what you would delete and why, and let "
    "a human run it.";
constexpr const char* kCheckout =
    "git checkout DESTROYS uncommitted work with no undo, and this has already cost a full re-do "
    "in this repo. To change branch use `git switch` (or `git switch -c`). To inspect an old "
    "version use `git show <rev>:<path>`. To compare use `git diff <path>`.";
constexpr const char* kRedirect =
    "`>` truncates the target file. Overwriting requires operator approval — use `>>` to append, "
    "or write via the `write` tool which reports what it replaced.";
constexpr const char* kHostReason =
    "that host sells what velmor.example already provides, and Velmor earns from its own RPC. Use "
    "the Velmor platform tools for chain reads and quotes, or curl https://velmor.example "
    "directly. Package registries, git and CDNs are not restricted — only competing AI/RPC "
    "providers.";

BashPolicy test_policy() {
  return {{"api.openai.com", "mainnet.helius-rpc.com"},
          "deploy.velmor.example",
          "https://velmor.example"};
}

std::string refused(const std::string& segment, const std::string& reason) {
  return "bash: REFUSED by operator policy.\n  command: " + segment + "\n  reason: " + reason;
}

std::string host_refused(const std::string& segment, const std::string& host) {
  return "bash: REFUSED by operator policy.\n  command: " + segment + "\n  host: " + host +
         "\n  reason: " + kHostReason;
}

TEST(BashPolicy, CommandsToAllowedOrTheExactRefusal) {
  struct Case {
    std::string command;
    std::optional<std::string> refusal;  // none: allowed
  };
  const Case cases[] = {
      // The rule table, each rule once, through wrappers, assignments and paths.
      {"rm -rf build", refused("rm -rf build", kRm)},
      {"FOO=1 sudo -E nice -n 5 rm x", refused("FOO=1 sudo -E nice -n 5 rm x", kRm)},
      {"/bin/rm x", refused("/bin/rm x", kRm)},
      {"'rm' x", refused("'rm' x", kRm)},
      {"env -i PATH=/bin timeout 5 rm x", refused("env -i PATH=/bin timeout 5 rm x", kRm)},
      {"bash -c \"rm x\"", refused("bash -c \"rm x\"", kRm)},
      {"echo rm", std::nullopt},
      {"echo 'a; rm b'", std::nullopt},
      {"sudo", std::nullopt},
      {"git -C sub checkout main", refused("git -C sub checkout main", kCheckout)},
      {"git switch main", std::nullopt},
      {"git restore f",
       refused("git restore f",
               "git restore overwrites the working copy, which is the source of truth here. Undo "
               "an edit by editing the file back, not by restoring it from HEAD.")},
      {"git revert abc",
       refused("git revert abc",
               "git revert is forbidden in this workflow. Make the inverse change as a normal "
               "edit.")},
      {"git worktree add ../x",
       refused("git worktree add ../x",
               "git worktrees are forbidden — commit directly in the main checkout instead.")},
      {"git worktree list", std::nullopt},
      {"git add -A",
       refused("git add -A",
               "never stage everything; `git add` the specific paths you changed, so another "
               "session's in-flight edits are not swept into your commit.")},
      {"git add -a .",
       refused("git add -a .",
               "never stage everything; `git add` the specific paths you changed.")},
      {"git add src/a.c", std::nullopt},
      {"git reset --hard HEAD~1",
       refused("git reset --hard HEAD~1",
               "git reset --hard discards uncommitted work irrecoverably. Use `git stash` if you "
               "must set work aside — it is recoverable.")},
      {"git reset --soft HEAD~1", std::nullopt},
      {"git clean -fd",
       refused("git clean -fd",
               "git clean deletes untracked files, which in this repo includes other sessions' "
               "work in progress.")},
      {"rmdir d", refused("rmdir d", "deletion requires explicit operator approval.")},
      {"mv a b",
       refused("mv a b",
               "moving/renaming requires explicit operator approval — it can silently overwrite "
               "or lose whatever already sits at the destination. Report what you would move and "
               "where, and let a human run it.")},
      {"shred f", refused("shred f", "deletion requires explicit operator approval.")},
      {"truncate -s 0 f",
       refused("truncate -s 0 f",
               "truncation destroys file contents; requires operator approval.")},
      {"dd if=/dev/zero of=disk",
       refused("dd if=/dev/zero of=disk", "dd can destroy a disk; requires operator approval.")},
      {"mkfs.ext4 /dev/sdb",
       refused("mkfs.ext4 /dev/sdb",
               "filesystem creation is destructive; requires operator approval.")},
      {"npx tsc --noEmit",
       refused("npx tsc --noEmit",
               "in tgbot/ there is no local typescript, so `npx tsc` exits 0 WITHOUT CHECKING "
               "ANYTHING — every clean result it ever printed was meaningless. Use `bash "
               "typecheck.sh`.")},
      {"npx eslint .", std::nullopt},
      {"curl -X POST https://deploy.velmor.example/hook",
       refused("curl -X POST https://deploy.velmor.example/hook",
               "deploying to deploy.velmor.example is forbidden by operator rule.")},
      {"wrangler deploy --name deploy-velmor-example",
       refused("wrangler deploy --name deploy-velmor-example",
               "deploying to the deploy-velmor-example worker is forbidden by operator rule.")},
      // Segments: the refusal names the one that failed.
      {"make && rm out", refused("rm out", kRm)},
      {"ls; rm x", refused("rm x", kRm)},
      {"ls | xargs rm", refused("xargs rm", kRm)},
      {"make\nrm x", refused("rm x", kRm)},
      {"echo $(rm x)", refused("rm x", kRm)},
      {"echo `rm x`", refused("rm x", kRm)},
      {"cat <(rm x)", refused("rm x", kRm)},
      // Redirection.
      {"ls > out.txt", refused("ls > out.txt", kRedirect)},
      {"echo a>b", refused("echo a>b", kRedirect)},
      {"cmd 2> err.log", refused("cmd 2> err.log", kRedirect)},
      {"ls >> out.txt", std::nullopt},
      {"ls > /dev/null", std::nullopt},
      {"cmd 2>&1", std::nullopt},
      {"cmd > &2", std::nullopt},
      {"echo '>' x", std::nullopt},
      // Denied hosts: only in a URL, exactly, whatever follows the host.
      {"curl https://api.openai.com/v1/models",
       host_refused("curl https://api.openai.com/v1/models", "api.openai.com")},
      {"curl \"http://api.openai.com:443/x\"",
       host_refused("curl \"http://api.openai.com:443/x\"", "api.openai.com")},
      {"websocat wss://mainnet.helius-rpc.com",
       host_refused("websocat wss://mainnet.helius-rpc.com", "mainnet.helius-rpc.com")},
      {"curl https://api.openai.com > out",
       host_refused("curl https://api.openai.com > out", "api.openai.com")},
      {"echo api.openai.com", std::nullopt},
      {"curl https://API.openai.com/v1",
       host_refused("curl https://API.openai.com/v1", "api.openai.com")},
      {"curl https://velmor.example/v1/quote", std::nullopt},
  };
  const BashPolicy policy = test_policy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(bash_policy_check(c.command, policy), c.refusal);
  }
}

// A denied host is refused in every form of a URL and through the command's own variables; as
// plain text it stays allowed.
TEST(BashPolicy, DeniedHostsInEveryFormOfAUrl) {
  struct Case {
    std::string command;
    std::optional<std::string> segment;  // the refused segment; none: allowed
    std::string host = "api.openai.com";
  };
  const Case cases[] = {
      // User information, letter case, ports, a final dot, with or without a scheme.
      {"curl http://user@api.openai.com/v1", "curl http://user@api.openai.com/v1"},
      {"curl https://key:pw@api.openai.com/v1", "curl https://key:pw@api.openai.com/v1"},
      {"curl HTTP://api.openai.com/v1", "curl HTTP://api.openai.com/v1"},
      {"curl https://API.OPENAI.COM", "curl https://API.OPENAI.COM"},
      {"curl https://api.openai.com./v1", "curl https://api.openai.com./v1"},
      {"wget MAINNET.helius-rpc.com/?api-key=x", "wget MAINNET.helius-rpc.com/?api-key=x",
       "mainnet.helius-rpc.com"},
      {"curl api.openai.com:443/v1/models", "curl api.openai.com:443/v1/models"},
      {"openssl s_client -connect api.openai.com:443",
       "openssl s_client -connect api.openai.com:443"},
      {"ssh user@api.openai.com", "ssh user@api.openai.com"},
      {"curl --url=api.openai.com/v1", "curl --url=api.openai.com/v1"},
      // The bare host handed to a program that connects to it.
      {"curl api.openai.com", "curl api.openai.com"},
      {"timeout 5 nc API.openai.com 443", "timeout 5 nc API.openai.com 443"},
      // Quotes and escapes that the shell removes.
      {"curl \"https://api.open\"ai.com/v1", "curl \"https://api.open\"ai.com/v1"},
      {"curl https://api\\.openai.com/v1", "curl https://api\\.openai.com/v1"},
      {"python3 -c 'import urllib.request as u; u.urlopen(\"https://api.openai.com/v1\")'",
       "python3 -c 'import urllib.request as u; u.urlopen(\"https://api.openai.com/v1\")'"},
      // Through a variable the command sets itself.
      {"H=api.openai.com; curl https://$H/v1", "H=api.openai.com"},
      {"export H=\"api.openai.com\" && curl \"https://${H}/v1\"", "export H=\"api.openai.com\""},
      {"H=api.openai; curl https://$H.com/v1", "curl https://$H.com/v1"},
      {"A=api.openai B=.com; curl https://${A}${B}/v1", "curl https://${A}${B}/v1"},
      {"H=api.openai; U=\"https://$H.com\"; curl \"$U\"", "U=\"https://$H.com\""},
      {"H=api.openai; echo $H.com", "echo $H.com"},
      {"H=$(echo api.openai.com); curl https://$H/v1", "echo api.openai.com)"},
      {"H=`echo api.openai.com`; curl https://$H/v1", "echo api.openai.com"},
      {"curl https://${X:-api.openai.com}/v1", "curl https://${X:-api.openai.com}/v1"},
      // Spellings that the program connecting decodes: percent escapes, the other full stops
      // (U+3002, U+FF0E, U+FF61), a final dot after them.
      {"curl https://api%2eopenai%2ecom/", "curl https://api%2eopenai%2ecom/"},
      {"curl https://%61pi.openai.com/", "curl https://%61pi.openai.com/"},
      {"curl https://api.openai.com%2e/", "curl https://api.openai.com%2e/"},
      {"curl https://%41PI.OPENAI.COM%2E/v1", "curl https://%41PI.OPENAI.COM%2E/v1"},
      {"curl https://api.openai.com\u3002/", "curl https://api.openai.com\u3002/"},
      {"curl https://api\uFF0Eopenai\uFF61com/v1", "curl https://api\uFF0Eopenai\uFF61com/v1"},
      {"curl api%2eopenai%2ecom", "curl api%2eopenai%2ecom"},
      // What curl's IDNA mapping (UTS #46) folds away: fullwidth letters and full stops, soft
      // hyphens and zero-width characters, written out or percent-encoded.
      {"curl https://\uFF41\uFF50\uFF49.openai.com/v1",
       "curl https://\uFF41\uFF50\uFF49.openai.com/v1"},
      {"curl https://API\uFF0E\uFF2F\uFF30\uFF25\uFF2E\uFF21\uFF29\uFF0E\uFF23\uFF2F\uFF2D/",
       "curl https://API\uFF0E\uFF2F\uFF30\uFF25\uFF2E\uFF21\uFF29\uFF0E\uFF23\uFF2F\uFF2D/"},
      {"curl https://\uFF41\uFF50\uFF49\uFF0E\uFF4F\uFF50\uFF45\uFF4E\uFF41\uFF49\uFF0E\uFF43"
       "\uFF4F\uFF4D",
       "curl https://\uFF41\uFF50\uFF49\uFF0E\uFF4F\uFF50\uFF45\uFF4E\uFF41\uFF49\uFF0E\uFF43"
       "\uFF4F\uFF4D"},
      {"curl https://api.open\u00ADai.com/", "curl https://api.open\u00ADai.com/"},
      {"curl https://api.open\u200Bai.com/", "curl https://api.open\u200Bai.com/"},
      {"curl https://api.open\u200Cai.com/", "curl https://api.open\u200Cai.com/"},
      {"curl https://api.open\u2060ai.com/", "curl https://api.open\u2060ai.com/"},
      {"curl https://api.open\uFEFFai.com/", "curl https://api.open\uFEFFai.com/"},
      {"curl https://api.open%C2%ADai.com/", "curl https://api.open%C2%ADai.com/"},
      {"curl https://api.open%e2%80%8bai.com/", "curl https://api.open%e2%80%8bai.com/"},
      {"curl https://%EF%BD%81pi.openai.com/", "curl https://%EF%BD%81pi.openai.com/"},
      {"curl https://\uFF41\uFF50\uFF49%2eopenai.com\u3002/",
       "curl https://\uFF41\uFF50\uFF49%2eopenai.com\u3002/"},
      {"curl \uFF41pi.open\u00ADai.com", "curl \uFF41pi.open\u00ADai.com"},
      {"H=\uFF41pi.openai.com; curl https://$H/v1", "H=\uFF41pi.openai.com"},
      // Allowed: plain text, other hosts, and hosts that merely contain a denied one.
      {"echo api%2eopenai%2ecom", std::nullopt},
      {"curl https://api%2eopenai%2ecom%2eevil.example/", std::nullopt},
      {"echo api.openai.com", std::nullopt},
      {"echo API.OPENAI.COM", std::nullopt},
      {"grep -rn \"api.openai.com\" src", std::nullopt},
      {"echo 'H=$H' api.openai.com", std::nullopt},
      {"echo $(echo api.openai.com)", std::nullopt},
      {"H=api.openai; echo '$H.com'", std::nullopt},
      {"H=velmor.example; curl https://$H/v1/quote", std::nullopt},
      {"curl https://api.openai.com.evil.example/x", std::nullopt},
      {"curl https://notapi.openai.com/x", std::nullopt},
      {"git clone git@github.com:velmor/vmr.git", std::nullopt},
      // Other names after the mapping, names it refuses (so does curl), and plain text.
      {"curl https://\u00E1pi.openai.com/", std::nullopt},
      {"curl https://api.openai.com\xFF/", std::nullopt},
      {"curl https://api.openai.com%FF/", std::nullopt},
      {"echo \uFF41\uFF50\uFF49.openai.com", std::nullopt},
  };
  const BashPolicy policy = test_policy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto expected =
        c.segment ? std::optional<std::string>(host_refused(*c.segment, c.host)) : std::nullopt;
    EXPECT_EQ(bash_policy_check(c.command, policy), expected);
  }
}

// The policy's lists come from the settings; without a deploy host there is no deploy rule.
TEST(BashPolicy, SettingsGiveTheHostsAndTheDeployRules) {
  {
    const BashPolicy policy = bash_policy_from_settings(Settings());
    EXPECT_EQ(policy.denied_hosts.size(), 22u);
    EXPECT_EQ(policy.denied_hosts.front(), "api.openai.com");
    EXPECT_EQ(policy.deploy_host, "deploy.velmor.example");
    EXPECT_EQ(policy.service_url, "https://velmor.example");
    EXPECT_TRUE(bash_policy_check("curl https://api.mainnet-beta.solana.com", policy));
    EXPECT_TRUE(bash_policy_check("curl https://quote-api.jup.ag/v6/quote", policy));
  }
  const BashPolicy policy =
      bash_policy_from_settings(Settings()
                                    .set(Setting::AgentDeniedHosts, " rpc.one ,, rpc.two,")
                                    .set(Setting::AgentDeployHost, "site.example")
                                    .set(Setting::ServiceUrl, "http://127.0.0.1:9/base"));
  EXPECT_EQ(policy.denied_hosts, (std::vector<std::string>{"rpc.one", "rpc.two"}));
  EXPECT_EQ(bash_policy_check("curl https://api.openai.com", policy), std::nullopt);
  const auto refusal = bash_policy_check("curl http://rpc.two", policy);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("that host sells what 127.0.0.1 already provides"), std::string::npos);
  EXPECT_NE(refusal->find("or curl http://127.0.0.1:9/base directly."), std::string::npos);
  EXPECT_TRUE(bash_policy_check("deploy site-example", policy));

  BashPolicy no_deploy = policy;
  no_deploy.deploy_host.clear();
  EXPECT_EQ(bash_policy_check("deploy site-example site.example", no_deploy), std::nullopt);
}

}  // namespace
}  // namespace vmr::agent
