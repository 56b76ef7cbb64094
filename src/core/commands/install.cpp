// `vmr install`: copies the running executable into a folder on this machine's search path, or
// onto another machine over scp and ssh. Every step is a child program started from an argument
// vector (no shell here); only their exit statuses are used.
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/commands/commands.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/self_exe.hpp"
#include "core/settings.hpp"

namespace vmr {

namespace {

constexpr std::string_view kInstalledName = "vmr";
constexpr std::string_view kTempName = ".vmr_install_tmp";
constexpr std::string_view kSystemDir = "/usr/local/bin";
constexpr std::string_view kRemoteTemp = ":/tmp/.vmr_install_tmp";
// Interpreted by the remote login shell; the only shell command line of the install.
constexpr std::string_view kRemoteCommand =
    "mkdir -p ~/.local/bin && mv /tmp/.vmr_install_tmp ~/.local/bin/vmr && chmod +x "
    "~/.local/bin/vmr && echo OK";
constexpr size_t kVersionCapture = 1024;

constexpr std::string_view kInstallUsage =
    "vmr install - Install binary locally or remotely\n"
    "\n"
    "USAGE:\n"
    "    vmr install [options]\n"
    "\n"
    "OPTIONS:\n"
    "    --system, -s           Install to /usr/local/bin (needs sudo)\n"
    "    --path, -p <dir>       Custom install directory\n"
    "    --remote, -r <host>    Install on remote host via SCP + SSH\n"
    "    --help, -h             Show this help\n"
    "\n"
    "DEFAULTS:\n"
    "    Installs to ~/.local/bin/vmr (no sudo needed)\n"
    "\n"
    "EXAMPLES:\n"
    "    vmr install                          Install to ~/.local/bin/\n"
    "    vmr install --system                 Install to /usr/local/bin/ (sudo)\n"
    "    vmr install --path /opt/bin           Install to /opt/bin/\n"
    "    vmr install --remote user@server     Install on remote server\n";

void print_install_usage() { stderr_write(kInstallUsage); }

struct InstallOptions {
  bool help = false;
  bool system = false;
  std::optional<std::string_view> path;
  std::optional<std::string_view> remote;
};

constexpr OptionSpec kSystemOption{"--system", OptionKind::Flag, "-s"};
constexpr OptionSpec kPathOption{"--path", OptionKind::Value, "-p"};
constexpr OptionSpec kRemoteOption{"--remote", OptionKind::Value, "-r"};
constexpr OptionSpec kInstallOptions[] = {kHelpOption, kSystemOption, kPathOption, kRemoteOption};

// The words are read up to a help request; the first word before it that no option takes is
// refused where it stands.
Result<InstallOptions> parse_install_options(Args args) {
  auto scanned = scan_options(args, 0, kInstallOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  for (const ScannedWord& w : scanned->in_line_order()) {
    if (!w.option.empty()) continue;
    // An option word that stands last without its value.
    if (spells_option(w.word, kPathOption)) {
      stderr_write("Error: --path requires a directory argument\n");
      return fail(Error::InvalidArgument);
    }
    if (spells_option(w.word, kRemoteOption)) {
      stderr_write("Error: --remote requires a user@host argument\n");
      return fail(Error::InvalidArgument);
    }
    print_unknown_option(w.word);
    print_install_usage();
    return fail(Error::InvalidArgument);
  }
  InstallOptions o;
  o.help = scanned->has(kHelpOption.name);
  o.system = scanned->has(kSystemOption.name);
  o.path = scanned->value(kPathOption.name);
  o.remote = scanned->value(kRemoteOption.name);
  return o;
}

// The first line of what `program --version` printed, trailing blanks and line ends removed;
// empty when it failed. This program prints its version on standard error, other builds may use
// standard output, so standard output is taken when it has text and standard error otherwise.
std::string installed_version(const std::string& program) {
  ChildOptions opt;
  opt.max_stdout = kVersionCapture;
  opt.max_stderr = kVersionCapture;
  std::vector<std::string> argv{program, "--version"};
  auto r = run_child(argv, opt);
  if (!r || !r->exited_ok()) return {};
  std::string text = r->out.empty() ? r->err : r->out;
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  // Whatever sits at the destination is not ours to trust: no control bytes reach the terminal.
  return sanitize_outside_text(text);
}

CommandResult install_remote(const std::string& source, std::string_view login) {
  // A login that begins with "-" would be read as an option by scp and ssh.
  if (login.starts_with('-')) {
    eprint("Error: invalid remote host '{}': it must not begin with '-'\n", shown_word(login));
    return fail(Error::InvalidArgument);
  }
  const std::string remote(login);
  const std::string shown = shown_word(login);
  eprint("Uploading to {} ...\n", shown);
  std::vector<std::string> scp{"scp", "-q", source, remote + std::string(kRemoteTemp)};
  if (uint8_t st = run_child_status(scp); st != 0) {
    eprint("Error: scp failed (exit {})\n", st);
    return fail(Error::ConnectionRefused);
  }
  eprint("Installing on {} ...\n", shown);
  std::vector<std::string> ssh{"ssh", remote, std::string(kRemoteCommand)};
  if (uint8_t st = run_child_status(ssh); st != 0) {
    eprint("Error: remote install failed (exit {})\n", st);
    return fail(Error::ConnectionRefused);
  }
  eprint("Installed on {}:~/.local/bin/vmr\n", shown);
  return {};
}

CommandResult install_local(const std::string& source, const InstallOptions& o) {
  std::string dir;
  if (o.path) {
    dir = *o.path;
  } else if (o.system) {
    dir = kSystemDir;
  } else {
    // An empty HOME would put the program under "/.local/bin": treat it as missing.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      stderr_write("Error: HOME not set. Use --path to specify install directory.\n");
      return fail(Error::EnvironmentVariableNotFound);
    }
    dir = std::string(home) + "/.local/bin";
  }
  const std::string dest = dir + "/" + std::string(kInstalledName);
  const std::string temp = dir + "/" + std::string(kTempName);

  run_child_status(std::vector<std::string>{"mkdir", "-p", dir});
  if (std::string v = installed_version(dest); !v.empty()) eprint("Existing: {}\n", v);
  eprint("Installing to {} ...\n", dest);

  if (uint8_t st = run_child_status(std::vector<std::string>{"cp", source, temp}); st != 0) {
    eprint("Error: copy failed (exit {})\n", st);
    stderr_write("Hint: for /usr/local/bin, use --system (runs with sudo)\n");
    return fail(Error::PermissionDenied);
  }
  run_child_status(std::vector<std::string>{"chmod", "+x", temp});
  if (uint8_t st = run_child_status(std::vector<std::string>{"mv", "-f", temp, dest}); st != 0) {
    eprint("Error: rename failed (exit {})\n", st);
    run_child_status(std::vector<std::string>{"rm", "-f", temp});
    return fail(Error::PermissionDenied);
  }
  eprint("Installed successfully: {}\n", dest);
  if (std::string v = installed_version(dest); !v.empty()) eprint("Verified: {}\n", v);
  return {};
}

}  // namespace

CommandResult run_install_command(const Context&, Args args) {
  auto opts = parse_install_options(args);
  if (!opts) return fail(opts.error());
  if (opts->help) {
    print_install_usage();
    return {};
  }
  auto source = running_executable_path();
  if (!source) {
    print_no_binary_path();
    stderr_write("Build vmr first, then run `install` from the built executable.\n");
    return fail(Error::FileNotFound);
  }
  struct stat st {};
  if (::stat(source->c_str(), &st) == 0) {
    eprint("Source: {} ({:.1f} MB)\n", *source, static_cast<double>(st.st_size) / 1048576.0);
  } else {
    eprint("Source: {}\n", *source);
  }
  if (opts->remote) return install_remote(*source, *opts->remote);
  return install_local(*source, *opts);
}

}  // namespace vmr
