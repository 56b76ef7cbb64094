/*
 * Offers the running executable for download over HTTP, along with shell commands that fetch it
 * and check its hash. The command reads the image into memory, hashes it, opens the listener and
 * works out the machine's addresses; address, port and hash then go into the download commands,
 * which the banner, the QR codes and the download page all share. Once the banner is out, requests
 * are answered from content prepared beforehand, picked by the text of the request line. The
 * listener has to be opened before the commands are built, because they carry the port number.
 * Parsing of tool output, page building, box drawing and routing work on their arguments alone,
 * apart from the processes and sockets around them.
 */
#include "core/commands/servebin.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/commands/commands.hpp"
#include "core/console.hpp"
#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/self_exe.hpp"
#include "core/settings.hpp"
#include "site/assets.hpp"

namespace vmr {

namespace {

// 100 * 1048576 bytes, the limit handed to read_whole_file. The image stays in memory for as long
// as the server runs, so this also bounds that cost.
constexpr size_t kMaxImage = 104857600;
// Limit for each of the two output streams captured from qrencode.
constexpr size_t kQrCapture = 65536;
constexpr std::string_view kFallbackAddress = "127.0.0.1";
// Every interface: the download commands then carry the machine's LAN address.
constexpr std::string_view kAnyAddress = "0.0.0.0";
// Placeholder in the embedded landing page that landing_page_text replaces with the program id.
constexpr std::string_view kProgramIdMarker = "@PROGRAM_ID@";

constexpr OptionSpec kPortOption{"--port", OptionKind::Value, "-p"};

constexpr std::string_view kServebinUsage =
    "vmr servebin - Serve binary over HTTP with QR codes\n"
    "\n"
    "USAGE:\n"
    "    vmr servebin [options]\n"
    "\n"
    "OPTIONS:\n"
    "    --port, -p <n>     Port to listen on (default: 8402)\n"
    "    --help, -h         Show this help\n"
    "\n"
    "DESCRIPTION:\n"
    "    Starts a local HTTP server that serves the vmr binary.\n"
    "    Displays QR codes for easy installation from other devices\n"
    "    on the same network (e.g., Android with Termux).\n"
    "\n"
    "    Routes:\n"
    "      GET /            HTML page with download links\n"
    "      GET /vmr         Binary download\n"
    "      GET /dashboard   Protocol dashboard (live on-chain data)\n"
    "      GET /landing.wasm  WASM module for dashboard\n"
    "\n"
    "EXAMPLES:\n"
    "    vmr servebin                    Serve on port 8402\n"
    "    vmr servebin --port 9000        Serve on port 9000\n";

// Content-Length is written by hand and has to match the body: "Not Found" is 9 bytes. Change both
// together.
constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nNot Found";

// Leaves body and html open; build_download_page appends the hash and the commands, then closes
// both.
constexpr std::string_view kDownloadPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vmr Binary Server</title>
<style>
body{margin:0 auto;max-width:760px;padding:32px 20px;background:#0d1117;color:#c9d1d9;font:16px/1.5 system-ui,sans-serif}
h1{color:#fff}h2{margin-top:28px;font-size:19px;color:#58a6ff}
a.btn{display:inline-block;padding:12px 22px;border-radius:8px;background:#238636;color:#fff;font-weight:600;text-decoration:none}
pre{background:#161b22;border:1px solid #30363d;border-radius:6px;padding:12px;overflow-x:auto;white-space:pre-wrap;word-break:break-all}
code{word-break:break-all}.sum{color:#8b949e;font-size:14px}
</style>
</head>
<body>
<h1>Vmr Binary Server</h1>
<p>Download the <b>vmr</b> CLI for Solana Velmor AMM.</p>
<p><a class="btn" href="/vmr">Download vmr binary</a></p>
)";

void print_servebin_usage() { stderr_write(kServebinUsage); }

// Each input character is looked at once and the result goes to a separate string, so the "&" of
// an inserted entity is not escaped again: `a && b` becomes `a &amp;&amp; b`. A single quote
// passes unchanged, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Divides by 1048576, not by a million: 5767168 bytes give "5.5".
std::string one_decimal_mb(size_t bytes) {
  return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
}

// The landing page with the program id in its footer.
std::string landing_page_text() {
  auto bytes = site::landing_page();
  // A copy, since the embedded bytes are read-only and the marker has to be replaced by text of
  // another length.
  std::string page(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view id = kDefaultProgramIdText;
  // The search resumes behind the inserted id, so inserted text is never scanned again and the
  // loop ends whatever the id contains.
  for (size_t at = page.find(kProgramIdMarker); at != std::string::npos;
       at = page.find(kProgramIdMarker, at + id.size())) {
    page.replace(at, kProgramIdMarker.size(), id);
  }
  return page;
}

// The address the server listens on, as the banner and the serving line name it: the bound one,
// and what 0.0.0.0 means.
std::string listening_text(std::string_view bind, uint16_t port) {
  return fmt::format("{}:{}{}", bind, port, bind == kAnyAddress ? " (every interface)" : "");
}

// A test on the text, covering the whole 127.x.x.x range and not just 127.0.0.1.
bool is_loopback_text(std::string_view address) { return address.starts_with("127."); }

// The box is drawn in two halves with the commands and QR codes unframed between them, so long
// command lines neither widen the box nor pick up its borders when copied. `addresses` may be
// empty, in which case the loopback fallback is shown; otherwise its first entry is the main
// address and the rest become "Also" lines.
void print_banner(size_t image_size, std::string_view sha256_hex,
                  std::span<const std::string> addresses, std::string_view bind, uint16_t port,
                  const DownloadCommands& commands) {
  const std::string shown = addresses.empty() ? std::string(kFallbackAddress) : addresses[0];
  std::vector<BannerLine> top = {
      {'=', ""},
      {0, "              Vmr Binary Server"},
      {'=', ""},
      {0, ""},
      {0, fmt::format("  Binary:  vmr ({} MB)", one_decimal_mb(image_size))},
      {0, fmt::format("  SHA-256: {}", sha256_hex)},
      {0, fmt::format("  Address: http://{}:{}", shown, port)},
  };
  for (size_t i = 1; i < addresses.size(); ++i) {
    top.push_back({0, fmt::format("  Also:    http://{}:{}", addresses[i], port)});
  }
  // Only this machine can use a loopback address.
  if (addresses.empty()) {
    top.push_back(
        {0, fmt::format("  Other devices: use this machine's address in place of {}", shown)});
  }
  top.push_back({0, fmt::format("  Listening on: {}", listening_text(bind, port))});
  top.push_back({0, ""});
  top.push_back({'-', ""});
  const std::vector<BannerLine> bottom = {
      {'-', ""},
      {0, fmt::format("  Open http://{}:{}/ in browser for instructions", shown, port)},
      {0, "  Press Ctrl+C to stop"},
      {'=', ""},
  };
  // Both halves take the wider of the two widths, so that their borders line up although they are
  // drawn separately.
  const size_t inner = std::max(banner_inner_width(top), banner_inner_width(bottom));
  std::string box = "\n";
  box += draw_banner_box(top, inner);
  stderr_write(box);
  eprint("  Download:\n    {}\n\n", commands.download);
  eprint("  Install:\n    {}\n\n", commands.install);
  // QR codes are optional: where qrencode is missing or fails, the banner simply goes on without
  // them.
  if (auto qr = run_qrencode(commands.download)) eprint("  QR (download):\n{}\n", *qr);
  if (auto qr = run_qrencode(commands.install)) eprint("  QR (install):\n{}\n", *qr);
  stderr_write(draw_banner_box(bottom, inner));
}

}  // namespace

// Counts UTF-8 characters rather than bytes: "é" is the bytes C3 A9, of which only C3 is counted,
// giving 1. A character that a terminal draws two columns wide still counts as 1.
size_t display_columns(std::string_view text) {
  // Continuation bytes (10xxxxxx) belong to the character before them.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

size_t banner_inner_width(std::span<const BannerLine> lines) {
  size_t widest = 0;
  for (const BannerLine& line : lines) widest = std::max(widest, display_columns(line.text));
  // The 2 leaves at least two blanks after the longest text. With no lines, or only short ones,
  // the minimum width applies.
  return std::max(kBannerInnerMin, widest + 2);
}

// A line with a nonzero `rule` becomes a border of that character and its text is ignored; any
// other line is padded to `inner` columns. `inner` should come from banner_inner_width over the
// lines that are to align.
std::string draw_banner_box(std::span<const BannerLine> lines, size_t inner) {
  std::string out;
  for (const BannerLine& line : lines) {
    if (line.rule != 0) {
      out += '+';
      out.append(inner, line.rule);
      out += "+\n";
      continue;
    }
    const size_t used = display_columns(line.text);
    out += '|';
    out += line.text;
    // The sizes are unsigned, so a text wider than the box must not reach the subtraction: 62 - 70
    // would wrap to a huge padding count. Such a line just sticks out.
    out.append(inner > used ? inner - used : 0, ' ');
    out += "|\n";
  }
  return out;
}

// The steps are joined with && so that a failed download or a wrong hash stops the chain before
// anything is made executable or renamed. curl's -f turns an HTTP error status into a failure, and
// the two blanks between hash and file name are the line format sha256sum -c reads.
DownloadCommands make_download_commands(std::string_view address, uint16_t port,
                                        std::string_view sha256_hex) {
  // Fetch to vmr.part, check it, and only then make it executable and name it vmr.
  const std::string fetch_and_check = fmt::format(
      "curl -fsSL http://{}:{}/vmr -o vmr.part && echo \"{}  vmr.part\" | sha256sum -c - && "
      "chmod +x vmr.part && mv vmr.part vmr",
      address, port, sha256_hex);
  // The parentheses run the last two in a subshell, so the cd does not move the user's own shell.
  // Both target folders must already exist, or the cd fails and nothing is fetched. $PREFIX is
  // left for the shell of the device that runs the command.
  return {fetch_and_check, "(cd ~/.local/bin && " + fetch_and_check + ")",
          "(cd \"$PREFIX/bin\" && " + fetch_and_check + ")"};
}

// The commands hold && and double quotes, so they are escaped before they go into the page; the
// browser shows them, and copies them, in their original form.
std::string build_download_page(const DownloadCommands& commands, std::string_view sha256_hex) {
  std::string page(kDownloadPageHead);
  page += fmt::format("<p class=\"sum\">SHA-256: <code>{}</code></p>\n", html_escape(sha256_hex));
  page += fmt::format("<h2>Quick Install</h2>\n<pre>{}</pre>\n", html_escape(commands.install));
  page += fmt::format("<h2>Download Only</h2>\n<pre>{}</pre>\n", html_escape(commands.download));
  page += fmt::format("<h2>Android (Termux)</h2>\n<pre>{}</pre>\n", html_escape(commands.termux));
  page += "</body>\n</html>\n";
  return page;
}

// Routes are matched by prefix, so `GET /dashboard?x=1` still finds the dashboard. Whatever
// matches no branch, other methods such as HEAD included, gets the 404 with an empty body part,
// its text being already in the header string.
HttpAnswer route_servebin_request(std::string_view line, const ServedContent& content) {
  if (line.starts_with("GET /vmr")) {
    return {fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename=\"vmr\"\r\n"
                        "Content-Length: {}\r\nConnection: close\r\n\r\n",
                        content.executable.size()),
            content.executable};
  }
  if (line.starts_with("GET /dashboard")) {
    return http_ok_answer("text/html; charset=utf-8", text_bytes(content.landing_page));
  }
  if (line.starts_with("GET /landing.wasm")) {
    return http_ok_answer("application/wasm", content.wasm);
  }
  // The root is matched with the blank after the slash, since a bare "GET /" prefix would also
  // take in unknown paths and leave nothing for the 404.
  if (line.starts_with("GET / ") || line.ends_with("GET / HTTP/1.1") || line == "GET /") {
    return http_ok_answer("text/html; charset=utf-8", text_bytes(content.download_page));
  }
  return {std::string(kNotFound), {}};
}

std::optional<std::string> address_from_ip_route(std::string_view output) {
  size_t at = output.find("src ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(at + 4);
  std::string_view addr = rest.substr(0, rest.find_first_of(" \n\r\t"));
  if (addr.empty()) return std::nullopt;
  return std::string(addr);
}

std::optional<std::string> address_from_hostname(std::string_view output) {
  while (!output.empty() && std::string_view(" \n\r\t").find(output.back()) != std::string::npos) {
    output.remove_suffix(1);
  }
  std::string_view addr = output.substr(0, output.find(' '));
  if (addr.empty()) return std::nullopt;
  return std::string(addr);
}

// IPv4 addresses of the interfaces that are up and not loopback, in the order the system lists
// them. A failed query gives an empty list, the same as having no such interface.
std::vector<std::string> interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<std::string> out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test has to come before the
    // family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) == nullptr) continue;
    out.emplace_back(text.data());
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> lan_addresses(std::optional<std::string> routed,
                                       std::span<const std::string> interfaces) {
  std::vector<std::string> out;
  auto add = [&out](std::string_view address) {
    if (address.empty() || is_loopback_text(address)) return;
    // Cleaned before the comparison, so duplicates are judged by the text that is stored and later
    // shown.
    const std::string safe = sanitize_outside_text(address);
    if (std::find(out.begin(), out.end(), safe) == out.end()) out.push_back(safe);
  };
  if (routed) add(*routed);
  for (const std::string& a : interfaces) add(a);
  return out;
}

// `ip route get` looks up which source address the machine would use towards an outside host; it
// sends nothing to that host. `hostname -I` is asked only when that gives no address or a loopback
// one. If both fail, the interface list still supplies candidates.
std::vector<std::string> find_lan_addresses() {
  std::optional<std::string> routed;
  if (auto out = run_child_capture(std::vector<std::string>{"ip", "route", "get", "1.1.1.1"})) {
    routed = address_from_ip_route(*out);
  }
  if (!routed || is_loopback_text(*routed)) {
    if (auto out = run_child_capture(std::vector<std::string>{"hostname", "-I"})) {
      routed = address_from_hostname(*out);
    }
  }
  return lan_addresses(std::move(routed), interface_addresses());
}

// The text is a single argument with no shell in between, so the quotes and && of a command reach
// qrencode as they are. A failed start, a bad exit status and empty output all give nullopt.
std::optional<std::string> run_qrencode(std::string_view text) {
  ChildOptions opt;
  opt.max_stdout = kQrCapture;
  opt.max_stderr = kQrCapture;
  std::vector<std::string> argv{"qrencode", "-t", "UTF8", std::string(text)};
  auto r = run_child(argv, opt);
  if (!r || !r->exited_ok() || r->out.empty()) return std::nullopt;
  return std::move(r->out);
}

namespace {

// Why the server could not listen on `bind`:`port`, naming the address and the cause.
void print_listen_failure(std::string_view bind, uint16_t port, Error error) {
  const std::string_view variable = setting_info(Setting::ServebinBind).env_var;
  // The text could not be read as an address at all, so the message names the setting to correct
  // and leaves the port out.
  if (error == Error::InvalidAddress) {
    eprint("Error: {} is not an IPv4 address: {}\n", variable, shown_word(bind));
    return;
  }
  // The address comes from the setting: say which, where it is the address that is wrong.
  eprint("Error: cannot listen on {}:{}: {}{}\n", bind, port, error_cause(error),
         error == Error::AddressNotAvailable ? fmt::format(" ({})", variable) : std::string());
}

}  // namespace

CommandResult run_servebin_command(const Context& ctx, Args args) {
  static constexpr OptionSpec kOptions[] = {kHelpOption, kPortOption};
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // The words are read up to a help request; the first bad one before it is refused where it
  // stands, and the last port given wins.
  uint16_t port = kServebinDefaultPort;
  auto checked = check_scanned_words(
      *scanned, [&port](std::string_view option, std::string_view word) -> CommandResult {
        if (option == kPortOption.name) {
          auto p = parse_decimal<uint16_t>(word);
          if (!p) {
            eprint("Error: invalid port number: {}\n", shown_word(word));
            return fail(Error::InvalidArgument);
          }
          port = *p;
          return {};
        }
        if (spells_option(word, kPortOption)) {  // last, without its value
          stderr_write("Error: --port requires a number\n");
          return fail(Error::InvalidArgument);
        }
        print_unknown_option(word);
        print_servebin_usage();
        return fail(Error::InvalidArgument);
      });
  if (!checked) return checked;
  // Tested after the words were checked: `--bogus --help` is refused, while `--help --bogus`
  // prints the help.
  if (scanned->has(kHelpOption.name)) {
    print_servebin_usage();
    return {};
  }

  auto path = running_executable_path();
  if (!path) {
    print_no_binary_path();
    return fail(Error::FileNotFound);
  }
  // Read once and served from memory. The hash below is taken over these same bytes, so replacing
  // the file on disk while the server runs cannot make downloads disagree with the published hash.
  auto image = read_whole_file(*path, kMaxImage);
  if (!image) return fail(image.error());

  const std::string sha256_hex = hex_encode(sha256(std::span<const uint8_t>(*image)));
  // Bound before the banner is printed, so that the banner can name the port really bound (the
  // one the system chose for --port 0) and the address the server is reachable at.
  const std::string bind = ctx.settings().value(Setting::ServebinBind);
  auto listener = TcpListener::open(bind, port);
  // No banner for a server that cannot be: the address is wrong or not this machine's. A busy
  // port keeps its banner, then says so.
  if (!listener && listener.error() != Error::AddressInUse) {
    // The port is the requested one here, as there is no listener to ask.
    print_listen_failure(bind, port, listener.error());
    return fail(listener.error());
  }
  // On every interface the server is reached at each of the machine's addresses; the first one
  // goes into the commands.
  const std::vector<std::string> addresses =
      bind == kAnyAddress ? find_lan_addresses() : std::vector<std::string>{bind};
  // Empty when no LAN address was found; the commands then carry the loopback address, and the
  // banner tells other devices to put in this machine's address.
  const std::string address = addresses.empty() ? std::string(kFallbackAddress) : addresses[0];
  // A busy port leaves no listener to ask, so the requested number is shown instead.
  const uint16_t shown_port = listener ? listener->port() : port;
  const DownloadCommands commands = make_download_commands(address, shown_port, sha256_hex);
  // Built once and shared by all requests, so the page and its commands do not follow a later
  // change of the machine's address.
  const ServedContent content{*image, build_download_page(commands, sha256_hex),
                              landing_page_text(), site::landing_wasm()};

  print_banner(image->size(), sha256_hex, addresses, bind, shown_port, commands);

  // Only AddressInUse gets this far; the other listen errors returned before the banner.
  if (!listener) {
    eprint("\nError: port {} already in use. Try --port <other>\n", port);
    return fail(listener.error());
  }
  eprint("\nServing on {} ... (Ctrl+C to stop)\n\n", listening_text(bind, shown_port));
  ServeOptions options;
  // The setting is read with a lower bound of 1 millisecond.
  options.io_timeout_ms = ctx.settings().int_at_least(Setting::ServebinTimeoutMs, 1);
  // The handler holds `content` by reference, which is valid because it lives in this function
  // until serve_connections returns.
  serve_connections(*listener, options, [&content](std::string_view line) {
    return route_servebin_request(line, content);
  });
  return {};
}

}  // namespace vmr
