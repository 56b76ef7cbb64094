// `vmr servebin`: hands the running executable, a download page, the landing page and the
// `landing` WebAssembly module to other devices on the network over plain HTTP. The pieces below
// are the server's fixed content and its routing; run_servebin_command puts them together.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_server.hpp"

namespace vmr {

// The server listens on 0.0.0.0 (every interface) unless the setting ServebinBind
// (VELMOR_SERVEBIN_BIND) names another IPv4 address (tests keep the server on 127.0.0.1); each
// connection's reads and writes time out after the setting ServebinTimeoutMs (default 5000).
inline constexpr uint16_t kServebinDefaultPort = 8402;

// The ready-to-paste shell commands shown on the console and on the download page. Each fetches
// to a ".part" file, checks its SHA-256 with `sha256sum -c` and only then makes it executable
// and gives it its name, so a damaged or altered download is never run.
struct DownloadCommands {
  std::string download;  // into the current folder
  std::string install;   // into ~/.local/bin
  std::string termux;    // into $PREFIX/bin (Android, Termux)
};

DownloadCommands make_download_commands(std::string_view address, uint16_t port,
                                        std::string_view sha256_hex);

// The download page served at "/": title and heading "Vmr Binary Server", the download button,
// the executable's SHA-256 and the three commands (HTML-escaped).
std::string build_download_page(const DownloadCommands& commands, std::string_view sha256_hex);

// Everything the server hands out, built once at start.
struct ServedContent {
  std::span<const uint8_t> executable;
  std::string download_page;
  std::string landing_page;
  std::span<const uint8_t> wasm;
};

// The answer to one request line: "GET /vmr..." the executable as an attachment,
// "GET /dashboard..." the landing page, "GET /landing.wasm..." the module, "GET / ..." (or a bare
// "GET /") the download page, anything else 404.
HttpAnswer route_servebin_request(std::string_view request_line, const ServedContent& content);

// The address after the first "src " of `ip route get` output, up to a blank or line end.
std::optional<std::string> address_from_ip_route(std::string_view output);
// The first address of `hostname -I` output.
std::optional<std::string> address_from_hostname(std::string_view output);

// The IPv4 addresses of the machine's interfaces that are up, loopback left out, in the system's
// order.
std::vector<std::string> interface_addresses();

// The addresses other devices reach this machine at: `routed` (the one the routing table names)
// first, then the interface addresses; loopback addresses and repeats left out, outside text made
// safe to show.
std::vector<std::string> lan_addresses(std::optional<std::string> routed,
                                       std::span<const std::string> interfaces);

// lan_addresses of the address `ip route get 1.1.1.1` (else `hostname -I`) reports and of
// interface_addresses(); empty when the machine has none but loopback. Only asks the local
// routing table and interfaces; nothing is sent.
std::vector<std::string> find_lan_addresses();

// The banner's box: each line is a rule across it ('=' or '-') or a text between its borders,
// padded to the box's inner width by display columns (one per character, not per byte).
struct BannerLine {
  char rule = 0;  // 0 for a text line
  std::string text;
};
inline constexpr size_t kBannerInnerMin = 53;
// The columns `text` takes on a terminal: one per UTF-8 character.
size_t display_columns(std::string_view text);
// The inner width that holds every text line with two columns to spare, at least kBannerInnerMin.
size_t banner_inner_width(std::span<const BannerLine> lines);
// The lines drawn `inner` columns wide between their borders, each ending in a line feed.
std::string draw_banner_box(std::span<const BannerLine> lines, size_t inner);

// The text `qrencode -t UTF8 <text>` prints, when it is installed, exits 0 and prints something.
std::optional<std::string> run_qrencode(std::string_view text);

}  // namespace vmr
