// Every setting of the program that comes from the environment (endpoints, service addresses,
// time-outs, the configuration's variables, the values a family needs from outside): one table,
// each setting with its environment variable and built-in default, read through the functions
// below and nowhere else. Families add their rows to the table in settings.cpp. The entry point
// takes the environment once, at start, as a `Settings` snapshot; commands read it from their
// Context, and the free functions below read the snapshot the process installed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

enum class Setting {
  MainnetRpcUrl,
  DevnetRpcUrl,
  TestnetRpcUrl,
  LocalhostRpcUrl,
  MainnetWsUrl,
  DevnetWsUrl,
  TestnetWsUrl,
  LocalhostWsUrl,
  ExplorerUrl,
  ServiceUrl,
  RelayUrl,
  SiteUrl,
  CaFile,
  RpcConnectTimeoutMs,
  RpcTimeoutMs,
  StrategyAiTimeoutMs,
  MlTrainConstant,
  MarketDataUrl,
  MarketDataTimeoutMs,
  RhRpcUrl,
  RhLaunchesUrl,
  RhLaunchpadAddress,
  RhQuoteTokenAddress,
  WaitScale,
  WalletPassword,
  WalletLockWaitMs,
  VpHashSeeds,
  ServebinBind,
  ServebinTimeoutMs,
  ToolServerKeypair,
  AgentDeniedHosts,
  AgentDeployHost,
  AgentCommandTimeout,
  AgentShellPlaces,
  AgentShellVariables,
  AgentUnconfined,
  AgentNetwork,
  MarketplaceProgramId,
  MireltaRpcUrl,
  MireltaUrl,
  NamesProgramId,
  ApiKey,
  ApiKeyPrefix,
  CoinChatSecret,
  HomePageUrl,
  AdvisorModel,
  JupiterQuoteUrl,
  TelegramApiUrl,
  TelegramBotToken,
  // The configuration's own variables (load_config) and the program id's.
  Network,
  RpcUrl,
  DeprecationEnabled,
  DeprecationTvlThreshold,
  DeprecationVolumeThreshold,
  DeprecationLiquidityThreshold,
  ProgramId,
  // The EVM launchpad's private key, looked for in this order: secrets, never shown.
  RhDeployerKey,
  RhPrivateKey,
  NoColor,  // stays last: kSettingCount counts up to it
};

inline constexpr size_t kSettingCount = static_cast<size_t>(Setting::NoColor) + 1;

class Settings;

enum class SettingKind {
  Url,           // an endpoint or service address
  Milliseconds,  // a positive whole number of milliseconds
  Number,        // a whole number from 0 to 2^64 - 1 that the protocol program must agree on
  // Text the one piece of code using it reads and checks itself (an address, a program id, a list
  // of hosts, a secret); `config` does not list it.
  Text,
  File,     // a path; empty means none
  Seconds,  // a positive whole number of seconds
};

struct SettingInfo {
  Setting setting;
  SettingKind kind;
  std::string_view name;     // human name, as the README lists it
  std::string_view env_var;  // empty when the value is fixed
  std::string_view default_value;
  // For an endpoint of the product's web service: its path there. The default is then the
  // service URL (VELMOR_SERVICE_URL or its default) followed by this path, so that pointing the
  // program at another service moves every endpoint that was not set on its own.
  std::string_view service_path = {};
  // When set, the default is computed from other settings (default_value only describes it).
  std::string (*derived_default)(const Settings&) = nullptr;
  // A key or a password: never shown, and never handed to the coding agent's shell, whatever its
  // variables setting names.
  bool secret = false;
  // A setting whose value is one of a list: its words, taken only as written here (in this letter
  // case, without blanks), as a flag takes its words. Empty: any text.
  std::span<const std::string_view> words = {};
};

// The text of every setting's variable, taken from the environment at one moment: what the
// program's settings are read from. The entry point takes one at start and installs it
// (install_settings) before anything runs, and every Context carries one, so a command reads the
// same values however late it asks. A test builds one with the values it wants (set, unset)
// instead of setting the environment. The readers work as the free functions of the same names.
class Settings {
 public:
  // No variable set: every setting its default.
  Settings() = default;
  // Every row's variable as the environment holds it now.
  static Settings from_environment();

  // As if the setting's variable held `text` (even the empty text), or were unset.
  Settings& set(Setting s, std::string text);
  Settings& unset(Setting s);

  std::optional<std::string> variable(Setting s) const;  // setting_variable
  std::string value(Setting s) const;                    // setting_value
  int int_at_least(Setting s, int min) const;            // setting_int_at_least
  uint32_t ms(Setting s) const;                          // setting_ms
  uint32_t seconds(Setting s) const;                     // setting_seconds
  Result<uint64_t> u64(Setting s) const;                 // setting_u64

  // The addresses made of the settings, as the free functions of the other names give them.
  std::string service_address(std::string_view path) const;  // service_url
  std::string service_host_name() const;                     // service_host
  std::string service_host_port() const;                     // service_authority
  std::string mirelta_address(std::string_view path) const;  // mirelta_url

 private:
  friend const Settings& current_settings();
  // Reads the environment at every ask: what a process that installed no snapshot reads.
  bool live_ = false;
  std::array<std::optional<std::string>, kSettingCount> variables_;
};

// Makes `settings` what the free readers below read, and what a Context carries by default, for
// the rest of the process. The entry point calls it once, before any thread starts.
void install_settings(Settings settings);

// The snapshot the process installed. A process that installed none (a test program) gets the
// environment as it is at each ask.
const Settings& current_settings();

// A variable the user names on the command line (`rh --key-env NAME`), which no row can hold:
// its text when set, read when asked.
std::optional<std::string> named_variable(std::string_view name);

// The value of a setting in the installed snapshot: its environment variable when set and
// non-empty, else the default.
std::string setting_value(Setting s);

// The value of a Text setting read as a whole number (parse_decimal<int>) of at least `min`; a
// value that is not one is passed over without a message and the default used.
int setting_int_at_least(Setting s, int min);

// The table's row of a setting: its variable and default, for a reader that words a refusal or
// falls back to the default itself.
const SettingInfo& setting_info(Setting s);

// The text of a setting's variable when it is set, even to the empty text; none when it is unset
// or the setting has no variable. For a caller to which an empty value means something of its own.
std::optional<std::string> setting_variable(Setting s);

// The value of a Milliseconds setting: its variable when that holds a positive whole number of at
// most 4294967295, else the default. A bad value does not stop the program, but it is not dropped
// silently either: the first time each bad text is read, "Warning: <VAR>='<text>' is not a positive
// whole number of milliseconds; using <default>\n" goes to standard error. Safe from any thread.
uint32_t setting_ms(Setting s);

// The value of a Seconds setting, read and reported as setting_ms does ("... is not a positive
// whole number of seconds; using <default>").
uint32_t setting_seconds(Setting s);

// The value of a Number setting: its variable when set and non-empty, else the default. The text
// is decimal, or hexadecimal after "0x". The value travels on chain, so a bad one is refused rather
// than replaced: "Error: <VAR>='<text>' is not a whole number from 0 to 18446744073709551615\n"
// on standard error and InvalidArgument.
Result<uint64_t> setting_u64(Setting s);

// The whole table, for the README and `config`.
std::span<const SettingInfo> all_settings();

// What an endpoint is opened with.
enum class EndpointKind : uint8_t {
  Http,       // curl: "http://" or "https://"
  WebSocket,  // the program's own WebSocket client: "ws://" or "wss://"
  // The board relay: a WebSocket endpoint without user information, which the client never sends
  // and which would only be shown.
  Relay,
};

// Why `url` is not an address the program may open as `kind` says; none when it is one. The
// scheme ("http://" or "https://"; "ws://" or "wss://" for a WebSocket endpoint) counts in any
// letter case, as the --rpc-url flag demands: curl would read a file:// or ftp:// address as
// readily. No space or control byte may stand anywhere in it (C0, DEL, the C1 and bidirectional
// controls, bytes that are not UTF-8): curl and the upgrade request would carry them on, and every
// place that shows the address would print them; nor a '\', which a browser reads as '/'. A relay
// URL carries no user name or password (no '@' after its scheme). The authority is read as curl
// reads it (redact_url): an '@' after it (past the first '/', '?' or '#'), where a password
// holding one of those would put it, is refused, and for curl so is a second '@' in it. Its host
// must be a name, four decimal numbers with dots or an IPv6 address in brackets (no zone): not
// empty ("http:///127.0.0.1"), not a bare number that curl reads as an IPv4 address ("8545",
// "127.1", "0x7f.1"); its port, when a ':' gives one, digits only from 1 to 65535. The texts
// follow the quoted URL of invalid_url_text: ". Must start with http:// or https://" (ws:// or
// wss://), ". Must not contain spaces or control characters", ". Must not contain '\': a browser
// reads it as '/' (write it as %5C)", ": the relay URL must not carry a user name or password",
// ". Must not hold '/', '?', '#' or '@' in a user name or password, nor '@' after the host: write
// them as %2F, %3F, %23 and %40", ". Must name a host after the scheme", ". Must name its host as
// a name, four numbers with dots or an IPv6 address in brackets", ". Must give its port as a
// number from 1 to 65535".
std::optional<std::string_view> endpoint_url_fault(std::string_view url,
                                                   EndpointKind kind = EndpointKind::Http);

// Whether endpoint_url_fault finds nothing wrong with `url`: the one check every address passes
// before curl or the program itself opens it, so no flag, option, variable or saved file hands
// another one on.
bool is_endpoint_url(std::string_view url, EndpointKind kind = EndpointKind::Http);

// Where an address that is_endpoint_url accepts leads, as curl reads it; none for any other.
struct EndpointAuthority {
  std::string_view host;         // an IPv6 address without its brackets
  std::optional<uint16_t> port;  // none: the scheme's
  std::string_view target;       // from the end of the authority, the fragment left out
};
std::optional<EndpointAuthority> endpoint_authority(std::string_view url,
                                                    EndpointKind kind = EndpointKind::Http);

// The refusal of such an address: "Error: Invalid <what> URL '<url>'" and the fault's text, then a
// line feed; the URL redacted, its control bytes escaped. For an address without a fault, the
// scheme's text.
std::string invalid_url_text(std::string_view what, std::string_view url,
                             EndpointKind kind = EndpointKind::Http);

// The refusal of `text` for a setting whose value is one of a list: "Error: Invalid <name>
// '<text>'. Must be: <w1>, <w2>, or <wN>\n", the text as shown_word shows it.
std::string invalid_word_text(const SettingInfo& info, std::string_view text);

// The refusal of the variable of `s` when the row has words and the variable is set (even to the
// empty text) to anything but one of them: invalid_word_text, then "  set by <VAR>; correct it or
// unset it\n". None when it is unset or one of its words.
std::optional<std::string> word_setting_refusal(const Settings& settings, Setting s);

// Checks the variable of every row with words that `settings` holds: the first refused
// (word_setting_refusal) is written to standard error and gives InvalidArgument. The entry point
// checks before any command runs, so no command reads a network, or takes a switch, that the user
// did not name.
Result<void> check_word_settings(const Settings& settings);

// How an endpoint row's address is opened (the board relay, the PubSub endpoints, curl's).
EndpointKind endpoint_kind(const SettingInfo& info);

// Checks the variable of every endpoint row that `settings` holds: the first that is_endpoint_url
// refuses is written to standard error (invalid_url_text with the row's name, then "  set by
// <VAR>; correct it or unset it\n") and gives InvalidArgument. The entry point checks before any
// command runs, so no road hands such an address to curl.
Result<void> check_endpoint_settings(const Settings& settings);

// `url` as it may be shown, wherever the program shows an endpoint: its scheme, host and port,
// and its path with every segment that may be a key hidden; its user information, query and
// fragment are "***" ("***@", "?***", "#***"; an empty query or fragment stays empty). The
// address is read as curl reads it: the authority runs to the first '/', '?' or '#' and its user
// information to its last '@'; a '\' parts path segments as a browser's '/' does. A path segment
// is hidden ("***") when it holds a percent escape, a run of 16 or more letters, digits, '-' and
// '_' (whatever follows it: "<key>.json", "<key>;x"), 16 or more characters that mix letters and
// digits, or a key (holds_key). "https://u:p@host/rpc?api-key=k" gives "https://***@host/rpc?***",
// "https://host/v2/AbCd1234EfGh5678" gives "https://host/v2/***". Whatever the scheme looks like:
// leading blanks and a web scheme that lacks its colon or a slash are shown before it
// (" http//***@host"); text that starts otherwise ("u:p@host", "x:u:p@host") is read as an
// authority from its start. A file's path (no scheme and no host: "/home/u/id.json",
// "./a/b.json", "~/k.json") keeps its long names: only a segment that holds a key is hidden. An
// address whose authority is not plain is not shown at all, but as
// "<address not shown: <why>>": a space or control character in it, a '\', more than one '@', an
// '@' in the path, or an '@' in the query or fragment after user information or a port (a password
// holding '/', '?' or '#' would put one there), a host that does not read (a name of letters,
// digits, '-', '.', '_', '~' and other UTF-8 characters, or an IPv6 address in brackets) or a port
// that is not a number from 1 to 65535. One whose authority holds a key is "<a key: not shown>".
// Control bytes are shown escaped (escape_control_bytes), never raw. The URL handed to curl is
// never this one.
std::string redact_url(std::string_view url);

// A word the user typed, as an error shows it back (an unknown flag, option or subcommand, the
// "--name=value" form of one, a value refused): a word that holds a key (holds_key) is "<a key:
// not shown>"; one that starts with a scheme and "//" (as redact_url reads a scheme: "https://",
// "ftp://", " http//") or holds an '@' ("alice:pw@host") is shown as redact_url shows it; one
// with such a scheme after other text ("--https://h/?k=v", "url:https://h/") shows that text
// escaped and the rest as redact_url does ("--https://h/?***"); any other is text, shown as typed
// with what the escaper does not show escaped (escape_control_bytes): "-5% by Friday?" and
// "./keys/id.json" stay as they are.
// In "--name=value" (a name of letters, digits, '-' and '_') each half is shown so:
// "--rpc-url=https://u:p@h/?k=v" gives "--rpc-url=https://***@h/?***", and a key in the name
// ("--velmor_sk_...=1") is not shown either. Every printer that echoes such a word passes it
// through here.
std::string shown_word(std::string_view word);

// A word the user typed where an address was asked, as an error shows it back: as typed when it
// could be an address (1 to 44 characters of the base58 alphabet), else only how many characters
// it holds ("<not an address: 97 characters>"), so that no secret pasted in its place is shown.
std::string shown_address_word(std::string_view word);

// The protocol program's built-in default id. The deployed program's address is not known to this
// build, so this is a placeholder key; `--program-id` or VELMOR_PROGRAM_ID selects the real one.
inline constexpr std::string_view kDefaultProgramIdText =
    "AMMVe1morProgramP1aceho1der11111111111111111";
const Pubkey& default_program_id();

// The address of `path` on the product's web service: the service URL followed by the path
// (core/service_endpoints.hpp lists the paths).
std::string service_url(std::string_view path);

// The host name of `url`: without scheme, user part, port or path; the name inside the brackets
// of an IPv6 host.
std::string url_host(std::string_view url);

// The host name of the service URL: without scheme, user part, port or path ("127.0.0.1" for
// "http://127.0.0.1:8080/x"; the name inside the brackets of an IPv6 host).
std::string service_host();

// The service URL's host and port, its user part dropped ("vmr.example:8443" of
// "https://u:p@vmr.example:8443/api"): the server the relay and the chat rooms are named after.
std::string service_authority();

// The address of `path` on the Mirelta cluster's site: its base URL (VELMOR_MIRELTA_URL) followed
// by the path (core/mirelta_endpoints.hpp lists the paths).
std::string mirelta_url(std::string_view path);

// The product's documentation address: the service URL followed by "/docs".
std::string docs_url();

// The board relay: VELMOR_RELAY_URL, else "wss://" + the service URL's host (and port, when it
// names one) + "/vmrchan".
std::string relay_url();

// The file of trusted certificate authorities for TLS peers (VELMOR_CA_FILE); empty: the system's.
std::string ca_file();

}  // namespace vmr
