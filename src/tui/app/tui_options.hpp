// The words after `vmr tui` (or `vmr terminal`): the options of the terminal application and its
// usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr::tui {

struct TuiOptions {
  // Every value given to --network/-n before a --help, in line order: each one must name a network
  // (the last one wins), and the first that does not is the one refused.
  std::vector<std::string_view> networks;
  std::optional<std::string_view> rpc_url;  // --url/--rpc-url
  std::optional<std::string_view> keypair;  // --keypair/-k
  std::optional<std::string_view> relay;    // --relay
  bool help = false;                        // --help/-h: the usage text, then success
};

// Reads the options. Each takes the next word as its value; a later repetition replaces an earlier
// one; the words after --help are not read. Views into `words`. Refused where it stands, with its
// message and InvalidArgument: any other word (an option the application does not know,
// "--url=<url>", a stray word), an option without its value (standing last, or followed by a
// word that reads as an option), all with the messages of scan_send_options for "vmr tui"; and a
// value of --url/--rpc-url or --relay that is not an address the program may open
// (is_endpoint_url; a relay URL without user information).
Result<TuiOptions> parse_tui_options(Args words);

// The usage text; its --relay line names `default_relay`.
std::string tui_usage_text(std::string_view default_relay);

}  // namespace vmr::tui
