#include "core/settings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "core/base58.hpp"
#include "core/config_file.hpp"
#include "core/hex.hpp"
#include "core/key_shapes.hpp"
#include "core/net/stream.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

// The host and port of a URL, its scheme, user part and path dropped.
std::string_view url_authority(std::string_view url) {
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority;
}

// "wss://" + the service URL's host and port (its user part dropped) + "/vmrchan".
std::string relay_url_from_service(const Settings& settings) {
  const std::string service = settings.value(Setting::ServiceUrl);
  return "wss://" + std::string(url_authority(service)) + "/vmrchan";
}

std::string service_url_itself(const Settings& settings) {
  return settings.value(Setting::ServiceUrl);
}

// A row of a setting that holds a key or a password (SettingInfo::secret), which has no default.
constexpr SettingInfo secret_setting(Setting setting, std::string_view name,
                                     std::string_view env_var) {
  return {setting, SettingKind::Text, name, env_var, "", {}, nullptr, true};
}

// A row of a setting whose value is one of `words`.
constexpr SettingInfo word_setting(Setting setting, std::string_view name, std::string_view env_var,
                                   std::string_view default_value,
                                   std::span<const std::string_view> words) {
  return {setting, SettingKind::Text, name, env_var, default_value, {}, nullptr, false, words};
}

// The deprecation warnings' switch: on, or off.
constexpr std::array<std::string_view, 4> kSwitchWords = {"true", "1", "false", "0"};
// The coding agent's shell switches: "1" allows, "0" does not.
constexpr std::array<std::string_view, 2> kAllowWords = {"1", "0"};

constexpr std::array kSettings = {
    SettingInfo{Setting::MainnetRpcUrl, SettingKind::Url, "mainnet RPC", "VELMOR_MAINNET_RPC_URL",
                "https://api.mainnet-beta.solana.com"},
    SettingInfo{Setting::DevnetRpcUrl, SettingKind::Url, "devnet RPC", "VELMOR_DEVNET_RPC_URL",
                "https://api.devnet.solana.com"},
    SettingInfo{Setting::TestnetRpcUrl, SettingKind::Url, "testnet RPC", "VELMOR_TESTNET_RPC_URL",
                "https://api.testnet.solana.com"},
    SettingInfo{Setting::LocalhostRpcUrl, SettingKind::Url, "localhost RPC", "",
                "http://127.0.0.1:8899"},
    // The PubSub (WebSocket) endpoints that the terminal application's live updates follow.
    SettingInfo{Setting::MainnetWsUrl, SettingKind::Url, "mainnet PubSub", "VELMOR_MAINNET_WS_URL",
                "wss://api.mainnet-beta.solana.com"},
    SettingInfo{Setting::DevnetWsUrl, SettingKind::Url, "devnet PubSub", "VELMOR_DEVNET_WS_URL",
                "wss://api.devnet.solana.com"},
    SettingInfo{Setting::TestnetWsUrl, SettingKind::Url, "testnet PubSub", "VELMOR_TESTNET_WS_URL",
                "wss://api.testnet.solana.com"},
    SettingInfo{Setting::LocalhostWsUrl, SettingKind::Url, "localhost PubSub", "",
                "ws://127.0.0.1:8900"},
    SettingInfo{Setting::ExplorerUrl, SettingKind::Url, "block explorer", "VELMOR_EXPLORER_URL",
                "https://explorer.solana.com"},
    SettingInfo{Setting::ServiceUrl, SettingKind::Url, "product web service", "VELMOR_SERVICE_URL",
                "https://velmor.example"},
    SettingInfo{Setting::RelayUrl,
                SettingKind::Url,
                "board relay",
                "VELMOR_RELAY_URL",
                "wss://<service host>/vmrchan",
                {},
                relay_url_from_service},
    // The web site whose pages `sitetest` checks.
    SettingInfo{Setting::SiteUrl,
                SettingKind::Url,
                "site checks base URL",
                "VELMOR_SITE_URL",
                "<service URL>",
                {},
                service_url_itself},
    SettingInfo{Setting::CaFile, SettingKind::File, "trusted TLS authorities", "VELMOR_CA_FILE",
                ""},
    SettingInfo{Setting::RpcConnectTimeoutMs, SettingKind::Milliseconds, "RPC connect time-out",
                "VELMOR_RPC_CONNECT_TIMEOUT_MS", "10000"},
    SettingInfo{Setting::RpcTimeoutMs, SettingKind::Milliseconds, "RPC total time-out",
                "VELMOR_RPC_TIMEOUT_MS", "60000"},
    // The natural-language compiler of `strategy agent --ai` may take long to answer.
    SettingInfo{Setting::StrategyAiTimeoutMs, SettingKind::Milliseconds, "strategy AI time-out",
                "VELMOR_STRATEGY_AI_TIMEOUT_MS", "60000"},
    // The fixed word of every ML training instruction. The deployed program's value is not known
    // to this build: 0 is a placeholder until it is.
    SettingInfo{Setting::MlTrainConstant, SettingKind::Number, "ML train constant",
                "VELMOR_ML_TRAIN_CONSTANT", "0"},
    // The service's proxy of the outside market-data API that the predictor's candles come from.
    SettingInfo{Setting::MarketDataUrl, SettingKind::Url, "market-data proxy",
                "VELMOR_MARKET_DATA_URL", "", kServiceHlInfoPath},
    SettingInfo{Setting::MarketDataTimeoutMs, SettingKind::Milliseconds, "market-data time-out",
                "VELMOR_MARKET_DATA_TIMEOUT_MS", "60000"},
    // The EVM launchpad client (`vmr rh`).
    SettingInfo{Setting::RhRpcUrl, SettingKind::Url, "launchpad RPC", "VELMOR_RH_RPC_URL", "",
                "/rh"},
    SettingInfo{Setting::RhLaunchesUrl, SettingKind::Url, "launch list", "VELMOR_RH_LAUNCHES_URL",
                "", "/rh/velmor/launches"},
    // The deployed contracts' addresses are not known to this build: the zero address stands in
    // until they are.
    SettingInfo{Setting::RhLaunchpadAddress, SettingKind::Text, "launchpad contract",
                "VELMOR_RH_LAUNCHPAD", "0x0000000000000000000000000000000000000000"},
    SettingInfo{Setting::RhQuoteTokenAddress, SettingKind::Text, "launchpad quote token (USDG)",
                "VELMOR_RH_QUOTE_TOKEN", "0x0000000000000000000000000000000000000000"},
    // A factor on every scaled wait (core/clock.hpp); tests use 0.
    SettingInfo{Setting::WaitScale, SettingKind::Text, "wait scale", "VELMOR_WAIT_SCALE", "1"},
    // The wallet store's password when a wallet command is given none: a secret, never shown.
    secret_setting(Setting::WalletPassword, "wallet password", "VELMOR_WALLET_PASSWORD"),
    // How long a command that changes the wallet store waits for another one, in milliseconds
    // (0 does not wait).
    SettingInfo{Setting::WalletLockWaitMs, SettingKind::Text, "wallet lock wait",
                "VELMOR_WALLET_LOCK_WAIT_MS", "10000"},
    // The three lane seeds of vpool's commitment hash; empty: the family's placeholder seeds.
    SettingInfo{Setting::VpHashSeeds, SettingKind::Text, "vpool hash seeds", "VELMOR_VP_HASH_SEEDS",
                ""},
    SettingInfo{Setting::ServebinBind, SettingKind::Text, "servebin address",
                "VELMOR_SERVEBIN_BIND", "0.0.0.0"},
    SettingInfo{Setting::ServebinTimeoutMs, SettingKind::Text, "servebin client time-out",
                "VELMOR_SERVEBIN_TIMEOUT_MS", "5000"},
    // The key pair file when a tool of the tool server, or the terminal application, names none;
    // empty: ~/.config/solana/id.json under HOME.
    SettingInfo{Setting::ToolServerKeypair, SettingKind::Text, "tool server keypair",
                "VELMOR_KEYPAIR", ""},
    // Hosts the coding agent's shell commands may not call, separated by commas: AI-model APIs,
    // Solana RPC providers, Jupiter's APIs and a bridge aggregator, whose services the product's
    // own service provides.
    SettingInfo{Setting::AgentDeniedHosts, SettingKind::Text, "agent denied hosts",
                "VELMOR_AGENT_DENIED_HOSTS",
                "api.openai.com,api.anthropic.com,generativelanguage.googleapis.com,"
                "api.mistral.ai,api.groq.com,api.together.xyz,api.deepseek.com,openrouter.ai,"
                "api.fireworks.ai,api.x.ai,"
                "api.mainnet-beta.solana.com,mainnet.helius-rpc.com,solana-mainnet.g.alchemy.com,"
                "rpc.ankr.com,solana-rpc.publicnode.com,rpc.shyft.to,solana.drpc.org,"
                "go.getblock.io,"
                "quote-api.jup.ag,api.jup.ag,lite-api.jup.ag,"
                "li.quest"},
    // The host the coding agent may not deploy to; its worker is named after it with dashes for
    // dots. The product's own deploy host is not known to this build: a placeholder.
    SettingInfo{Setting::AgentDeployHost, SettingKind::Text, "agent deploy host",
                "VELMOR_AGENT_DEPLOY_HOST", "deploy.velmor.example"},
    SettingInfo{Setting::AgentCommandTimeout, SettingKind::Seconds, "agent command time limit",
                "VELMOR_AGENT_COMMAND_TIMEOUT", "300"},
    // Places in the home folder that the coding agent's shell sees read-only besides its own
    // list of toolchain places, separated by ":" (relative to the home folder, or absolute in it).
    SettingInfo{Setting::AgentShellPlaces, SettingKind::Text, "agent shell places",
                "VELMOR_AGENT_SHELL_PLACES", ""},
    // Variables the coding agent's shell commands get besides those a build needs, separated by
    // commas; their values are still checked.
    SettingInfo{Setting::AgentShellVariables, SettingKind::Text, "agent shell variables",
                "VELMOR_AGENT_SHELL_VARIABLES", ""},
    // "1": where bubblewrap cannot build the coding agent's sandbox, its shell commands run
    // without it, with the user's full access; otherwise they do not run at all.
    word_setting(Setting::AgentUnconfined, "agent shell without its sandbox",
                 "VELMOR_AGENT_UNCONFINED", "", kAllowWords),
    // "1": the coding agent's sandboxed commands share the user's network; otherwise they have a
    // network of their own with only loopback.
    word_setting(Setting::AgentNetwork, "agent shell network", "VELMOR_AGENT_NETWORK", "",
                 kAllowWords),
    // The memory marketplace's program id (base58). The deployed program's address is not known to
    // this build: a placeholder key stands in until it is.
    SettingInfo{Setting::MarketplaceProgramId, SettingKind::Text, "memory marketplace program",
                "VELMOR_MARKETPLACE_PROGRAM_ID", "MemoryMarketP1aceho1der11111111111111111111"},
    // The Mirelta cluster, a network outside the product that runs the name service and the agent
    // registry: its JSON-RPC endpoint, its site (the registry and the agents' MCP services) and the
    // name service's program id (base58). Their real addresses are not known to this build:
    // placeholders stand in until they are.
    SettingInfo{Setting::MireltaRpcUrl, SettingKind::Url, "Mirelta cluster RPC",
                "VELMOR_MIRELTA_RPC_URL", "https://rpc.mirelta.example"},
    SettingInfo{Setting::MireltaUrl, SettingKind::Url, "Mirelta cluster site", "VELMOR_MIRELTA_URL",
                "https://mirelta.example"},
    SettingInfo{Setting::NamesProgramId, SettingKind::Text, "Mirelta names program",
                "VELMOR_NAMES_PROGRAM_ID", "NamesProgramP1aceho1der11111111111111111111"},
    // The API key of the product's service: a secret, never shown.
    secret_setting(Setting::ApiKey, "service API key", "VELMOR_KEY"),
    // The ten characters every key the service issues begins with. The real prefix is not known
    // to this build: a placeholder of the same length.
    SettingInfo{Setting::ApiKeyPrefix, SettingKind::Text, "API key prefix", "VELMOR_API_KEY_PREFIX",
                "velmor_sk_"},
    // The service's internal secret that moderating a coin's chat (`chan chat-hide`) needs: a
    // secret, never shown.
    secret_setting(Setting::CoinChatSecret, "coin chat moderation secret", "TGBOT_INTERNAL_SECRET"),
    // The product's home page, sent as the referer of the coding agent's model requests.
    SettingInfo{Setting::HomePageUrl,
                SettingKind::Url,
                "product home page",
                "VELMOR_HOME_PAGE_URL",
                "<service URL>",
                {},
                service_url_itself},
    // The model the advisor asks; empty: each road's own default ("vmr-pro" in the terminal
    // application, "vmr-code" for a question asked on the command line).
    SettingInfo{Setting::AdvisorModel, SettingKind::Text, "advisor model", "VELMOR_MODEL", ""},
    // The outside aggregator whose quotes `strategy arb-check` compares a pool with.
    SettingInfo{Setting::JupiterQuoteUrl, SettingKind::Url, "Jupiter quote API",
                "VELMOR_JUPITER_QUOTE_URL", "https://quote-api.jup.ag"},
    // The Telegram Bot API, and the bot's token: a secret, never shown, never on a command line.
    SettingInfo{Setting::TelegramApiUrl, SettingKind::Url, "Telegram Bot API",
                "VELMOR_TELEGRAM_API_URL", "https://api.telegram.org"},
    secret_setting(Setting::TelegramBotToken, "Telegram bot token", "TELEGRAM_BOT_TOKEN"),
    // The configuration's variables (core/config.hpp reads them and words their refusals).
    word_setting(Setting::Network, "network", "VELMOR_NETWORK", "mainnet", kNetworkNames),
    SettingInfo{Setting::RpcUrl, SettingKind::Text, "RPC endpoint", "VELMOR_RPC_URL",
                "<the network's RPC>"},
    word_setting(Setting::DeprecationEnabled, "deprecation warnings", "VELMOR_DEPRECATION_ENABLED",
                 "true", kSwitchWords),
    SettingInfo{Setting::DeprecationTvlThreshold, SettingKind::Text, "deprecation TVL threshold",
                "VELMOR_DEPRECATION_TVL_THRESHOLD", "1000000000"},
    SettingInfo{Setting::DeprecationVolumeThreshold, SettingKind::Text,
                "deprecation volume threshold", "VELMOR_DEPRECATION_VOLUME_THRESHOLD",
                "1000000000"},
    SettingInfo{Setting::DeprecationLiquidityThreshold, SettingKind::Text,
                "deprecation liquidity threshold", "VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD",
                "1000000"},
    // The protocol program when `--program-id` is not given; empty: the built-in placeholder.
    SettingInfo{Setting::ProgramId, SettingKind::Text, "program id", "VELMOR_PROGRAM_ID", ""},
    secret_setting(Setting::RhDeployerKey, "launchpad deployer key", "RH_DEPLOYER_KEY"),
    secret_setting(Setting::RhPrivateKey, "launchpad private key", "RH_PRIVATE_KEY"),
    // The common convention: set and not empty, no colour escapes are written.
    SettingInfo{Setting::NoColor, SettingKind::Text, "no colour", "NO_COLOR", ""},
};

static_assert(kSettings.size() == kSettingCount, "one row per setting");

std::optional<std::string> environment_text(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Leaked on purpose: a reader may still hold the one it replaced.
std::atomic<const Settings*> g_installed{nullptr};

const SettingInfo* find_setting(Setting s) {
  for (const auto& info : kSettings) {
    if (info.setting == s) return &info;
  }
  return nullptr;
}

// The variable's text when it is set and not empty.
std::optional<std::string> env_text(const Settings& settings, const SettingInfo& info) {
  auto v = settings.variable(info.setting);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<uint32_t> positive_number(std::string_view text) {
  auto value = parse_decimal<uint32_t>(text);
  if (!value || *value == 0) return std::nullopt;
  return *value;
}

// Decimal digits, or hexadecimal digits after "0x", within u64; nothing else (no sign, blanks or
// separators).
std::optional<uint64_t> parse_whole_u64(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each bad value is reported once per process, however many calls read it.
void warn_bad_number_once(const SettingInfo& info, std::string_view text, std::string_view unit) {
  static std::mutex mutex;
  static std::set<std::pair<Setting, std::string>> warned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!warned.emplace(info.setting, std::string(text)).second) return;
  }
  eprint("Warning: {}='{}' is not a positive whole number of {}; using {}\n", info.env_var,
         shown_word(text), unit, info.default_value);
}

// A character of a scheme's name: a letter, a digit, '+', '-' or '.'.
bool is_scheme_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// A space, a C0 control or DEL: bytes no address holds raw.
bool is_blank_or_c0(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F;
}

// The schemes of the addresses the program opens, whose misspellings are still read as schemes.
bool is_web_scheme(std::string_view name) {
  for (std::string_view web : {"http", "https", "ws", "wss"}) {
    if (name.size() == web.size() && starts_with_folded(name, web)) return true;
  }
  return false;
}

// How much of `url` redact_url shows as it is before the user information: the blanks and
// control bytes that lead it, then a scheme and "://" ("https://", "ftp://"), or a web scheme
// that lacks its colon or a slash ("http//", "https:/"). 0 when it starts with anything else, so
// that "alice:secret@host" shows no part of its user.
size_t shown_scheme_length(std::string_view url) {
  size_t at = 0;
  while (at < url.size() && is_blank_or_c0(url[at])) ++at;
  const size_t name_start = at;
  while (at < url.size() && is_scheme_character(url[at])) ++at;
  const std::string_view name = url.substr(name_start, at - name_start);
  if (name.empty() || !is_ascii_letter(name.front())) return 0;
  const std::string_view rest = url.substr(at);
  if (rest.starts_with("://")) return at + 3;
  if (is_web_scheme(name) && (rest.starts_with("//") || rest.starts_with(":/"))) return at + 2;
  return 0;
}

}  // namespace

Settings Settings::from_environment() {
  Settings settings;
  for (const SettingInfo& info : kSettings) {
    settings.variables_[static_cast<size_t>(info.setting)] = environment_text(info.env_var);
  }
  return settings;
}

Settings& Settings::set(Setting s, std::string text) {
  variables_[static_cast<size_t>(s)] = std::move(text);
  return *this;
}

Settings& Settings::unset(Setting s) {
  variables_[static_cast<size_t>(s)].reset();
  return *this;
}

std::optional<std::string> Settings::variable(Setting s) const {
  if (live_) return environment_text(setting_info(s).env_var);
  if (setting_info(s).env_var.empty()) return std::nullopt;
  return variables_[static_cast<size_t>(s)];
}

std::string Settings::value(Setting s) const {
  const SettingInfo& info = setting_info(s);
  if (auto v = env_text(*this, info)) return std::move(*v);
  if (info.derived_default != nullptr) return info.derived_default(*this);
  if (!info.service_path.empty())
    return value(Setting::ServiceUrl) + std::string(info.service_path);
  return std::string(info.default_value);
}

int Settings::int_at_least(Setting s, int min) const {
  const auto read = [min](std::string_view text) -> std::optional<int> {
    auto value = parse_decimal<int>(text);
    if (!value || *value < min) return std::nullopt;
    return *value;
  };
  if (auto value = read(this->value(s))) return *value;
  // The table's defaults of such settings are whole numbers.
  return read(setting_info(s).default_value).value_or(min);
}

void install_settings(Settings settings) {
  g_installed.store(new Settings(std::move(settings)), std::memory_order_release);
}

const Settings& current_settings() {
  if (const Settings* installed = g_installed.load(std::memory_order_acquire)) return *installed;
  static const Settings live = [] {
    Settings s;
    s.live_ = true;
    return s;
  }();
  return live;
}

std::optional<std::string> named_variable(std::string_view name) { return environment_text(name); }

std::string setting_value(Setting s) { return current_settings().value(s); }

int setting_int_at_least(Setting s, int min) { return current_settings().int_at_least(s, min); }

const SettingInfo& setting_info(Setting s) {
  // Every Setting has its row; the table test holds them to that.
  return *find_setting(s);
}

namespace {

// A Milliseconds or Seconds setting: its variable when that holds a positive whole number, else
// the default (with the warning).
uint32_t positive_setting(const Settings& settings, Setting s, SettingKind kind,
                          std::string_view unit) {
  const SettingInfo* info = find_setting(s);
  if (info == nullptr || info->kind != kind) return 0;
  // The table's defaults are positive whole numbers.
  const uint32_t fallback = *positive_number(info->default_value);
  const auto v = env_text(settings, *info);
  if (!v) return fallback;
  if (auto n = positive_number(*v)) return *n;
  warn_bad_number_once(*info, *v, unit);
  return fallback;
}

// Path segments this long or longer that may be a key are shown as "***".
constexpr size_t kKeySegmentMin = 16;

// Whether `segment` holds "%" and two hex digits: its decoded text may be anything, a key too.
bool has_percent_escape(std::string_view segment) {
  for (size_t at = segment.find('%'); at != std::string_view::npos;
       at = segment.find('%', at + 1)) {
    if (percent_escape_at(segment, at) >= 0) return true;
  }
  return false;
}

// Whether `c` may stand in a key: a letter, a digit, '-' or '_'.
bool is_key_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
}

// A path segment that may be a key (the API keys and tokens that providers put in the path:
// /v2/<key>, /<token>/, /bot<id>:<token>/, /v2/<key>.json): a percent escape anywhere, a run of 16
// or more letters, digits, '-' and '_' anywhere (of one kind only, too: all digits is a key as
// well), or 16 or more characters that mix letters and digits among other characters.
bool looks_like_key(std::string_view segment) {
  if (has_percent_escape(segment)) return true;
  if (segment.size() < kKeySegmentMin) return false;
  bool letter = false;
  bool digit = false;
  size_t run = 0;
  for (char c : segment) {
    letter = letter || is_ascii_letter(c);
    digit = digit || is_ascii_digit(c);
    run = is_key_character(c) ? run + 1 : 0;
    if (run >= kKeySegmentMin) return true;
  }
  return letter && digit;
}

// `path` with each segment that holds a key, or, in an address that names a host, looks like one,
// replaced by "***"; the slashes stay. A backslash parts segments too, as a browser reads it as
// '/'.
void append_redacted_path(std::string& out, std::string_view path, bool file_path) {
  while (true) {
    const size_t slash = path.find_first_of("/\\");
    const std::string_view segment = path.substr(0, slash);
    const bool hidden = holds_key(segment) || (!file_path && looks_like_key(segment));
    out += hidden ? std::string_view("***") : segment;
    if (slash == std::string_view::npos) return;
    out += path[slash];
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

uint32_t Settings::ms(Setting s) const {
  return positive_setting(*this, s, SettingKind::Milliseconds, "milliseconds");
}

uint32_t Settings::seconds(Setting s) const {
  return positive_setting(*this, s, SettingKind::Seconds, "seconds");
}

Result<uint64_t> Settings::u64(Setting s) const {
  const SettingInfo* info = find_setting(s);
  if (info == nullptr || info->kind != SettingKind::Number) return fail(Error::InvalidArgument);
  const auto v = env_text(*this, *info);
  const std::string_view text = v ? std::string_view(*v) : info->default_value;
  if (auto value = parse_whole_u64(text)) return *value;
  eprint("Error: {}='{}' is not a whole number from 0 to 18446744073709551615\n", info->env_var,
         shown_word(text));
  return fail(Error::InvalidArgument);
}

uint32_t setting_ms(Setting s) { return current_settings().ms(s); }

uint32_t setting_seconds(Setting s) { return current_settings().seconds(s); }

Result<uint64_t> setting_u64(Setting s) { return current_settings().u64(s); }

std::span<const SettingInfo> all_settings() { return kSettings; }

namespace {

constexpr std::string_view kMustBeHttp = ". Must start with http:// or https://";
constexpr std::string_view kMustBeWebSocket = ". Must start with ws:// or wss://";

constexpr std::string_view kStrayAt =
    ". Must not hold '/', '?', '#' or '@' in a user name or password, nor '@' after the host: "
    "write them as %2F, %3F, %23 and %40";
constexpr std::string_view kBackslash =
    ". Must not contain '\\': a browser reads it as '/' (write it as %5C)";
constexpr std::string_view kNoHost = ". Must name a host after the scheme";
constexpr std::string_view kBadHost =
    ". Must name its host as a name, four numbers with dots or an IPv6 address in brackets";
constexpr std::string_view kBadPort = ". Must give its port as a number from 1 to 65535";

// Why an address is not shown at all (redact_url): its authority is not plain, so that what it
// would show may not be the host opened, or may be part of a password.
constexpr std::string_view kUnshownControl = "a space or control character before its path";
constexpr std::string_view kUnshownBackslash = "a backslash before its path";
constexpr std::string_view kUnshownAts = "more than one @ before its path";
constexpr std::string_view kUnshownLateAt = "an @ after its host";
constexpr std::string_view kUnshownHost = "a host that does not read";
constexpr std::string_view kUnshownPort = "a port that is not a number from 1 to 65535";
constexpr std::string_view kKeyNotShown = "<a key: not shown>";

// `url` after its "://".
std::string_view after_scheme(std::string_view url) { return url.substr(url.find("://") + 3); }

// Whether `url` names a user as the relay's check reads it: an '@' anywhere after its scheme,
// since a password may hold '/', '?' or '#' before it.
bool has_user_information(std::string_view url) {
  return after_scheme(url).find('@') != std::string_view::npos;
}

// Whether an '@' stands past the end of the authority (the first '/', '?' or '#' after the
// scheme), where a password holding one of those would put it; or, for curl, a second one in the
// authority, which curl refuses to read.
bool has_stray_at(std::string_view url, EndpointKind kind) {
  const std::string_view rest = after_scheme(url);
  const size_t last_at = rest.rfind('@');
  if (last_at == std::string_view::npos) return false;
  return last_at > rest.find_first_of("/?#") ||
         (kind == EndpointKind::Http && rest.find('@') != last_at);
}

// An address as curl reads it: the authority runs from after the scheme to the first '/', '?'
// or '#'; the user information in it ends at its last '@'; the port follows a bracketed host's
// ']', else the authority's last ':'.
struct UrlReading {
  size_t lead = 0;  // shown_scheme_length
  std::string_view authority;
  bool has_user = false;
  std::string_view host;  // brackets included
  std::optional<std::string_view> port;
  std::string_view path;  // to the first '?' or '#'
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

UrlReading read_url(std::string_view url) {
  UrlReading r;
  r.lead = shown_scheme_length(url);
  std::string_view rest = url.substr(r.lead);
  const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  r.authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  const size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  r.path = rest.substr(0, path_end);
  rest.remove_prefix(path_end);
  if (rest.starts_with('?')) {
    const size_t hash = std::min(rest.find('#'), rest.size());
    r.query = rest.substr(1, hash - 1);
    rest.remove_prefix(hash);
  }
  if (rest.starts_with('#')) r.fragment = rest.substr(1);

  std::string_view host_port = r.authority;
  if (const size_t at = host_port.rfind('@'); at != std::string_view::npos) {
    r.has_user = true;
    host_port.remove_prefix(at + 1);
  }
  r.host = host_port;
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close != std::string_view::npos && close + 1 < host_port.size() &&
        host_port[close + 1] == ':') {
      r.host = host_port.substr(0, close + 1);
      r.port = host_port.substr(close + 2);
    }
  } else if (const size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
    r.host = host_port.substr(0, colon);
    r.port = host_port.substr(colon + 1);
  }
  return r;
}

// A port written in digits only, from 1 to 65535.
std::optional<uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, is_ascii_digit)) {
    return std::nullopt;
  }
  const auto value = parse_decimal<uint32_t>(text);
  if (!value || *value == 0 || *value > 65535) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

enum class HostForm : uint8_t {
  Empty,
  Name,    // a DNS name
  Ipv4,    // four decimal numbers from 0 to 255 with dots
  Ipv6,    // in brackets
  Number,  // a name whose last label is a number: curl reads "8545" or "127.1" as IPv4
  Broken,  // anything else
};

bool is_host_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Decimal digits, or "0x" and hexadecimal digits: a label an address parser reads as a number.
bool is_number_label(std::string_view label) {
  if (label.size() >= 2 && label[0] == '0' && ascii_lower(label[1]) == 'x') {
    return std::ranges::all_of(label.substr(2), [](char c) { return hex_digit_value(c) >= 0; });
  }
  return !label.empty() && std::ranges::all_of(label, is_ascii_digit);
}

// Four decimal numbers from 0 to 255 with dots and no leading zero, which curl reads as octal.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  while (true) {
    const size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, is_ascii_digit) ||
        (part.size() > 1 && part.front() == '0') || *parse_decimal<uint32_t>(part) > 255) {
      return false;
    }
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    host.remove_prefix(dot + 1);
  }
}

// `host` of a plain authority (no blank or control byte), brackets included.
HostForm host_form(std::string_view host) {
  if (host.empty()) return HostForm::Empty;
  if (host.starts_with('[')) {
    if (host.size() < 2 || !host.ends_with(']')) return HostForm::Broken;
    return is_ipv6_address(host.substr(1, host.size() - 2)) ? HostForm::Ipv6 : HostForm::Broken;
  }
  if (!std::ranges::all_of(host, is_host_character)) return HostForm::Broken;
  std::string_view last = host;
  if (last.ends_with('.')) last.remove_suffix(1);
  if (const size_t dot = last.rfind('.'); dot != std::string_view::npos) {
    last.remove_prefix(dot + 1);
  }
  if (!is_number_label(last)) return HostForm::Name;
  return is_dotted_quad(host) ? HostForm::Ipv4 : HostForm::Number;
}

// Why redact_url does not show `r` at all; empty when its authority is plain.
std::string_view unshown_reason(const UrlReading& r) {
  const std::string_view authority = r.authority;
  if (std::ranges::any_of(authority, is_blank_or_c0) || !is_plain_text(authority)) {
    return kUnshownControl;
  }
  if (authority.find('\\') != std::string_view::npos) return kUnshownBackslash;
  const auto ats = std::ranges::count(authority, '@');
  if (ats > 1) return kUnshownAts;
  // An '@' past the authority may end a password that holds '/', '?' or '#': then what reads as
  // the user, the host or the port is part of it. Only a bare host is shown before a query or
  // fragment that holds one.
  const bool path_at = r.path.find('@') != std::string_view::npos;
  const bool late_at = path_at || r.query.value_or("").find('@') != std::string_view::npos ||
                       r.fragment.value_or("").find('@') != std::string_view::npos;
  if (late_at && (ats == 1 || r.port || path_at)) return kUnshownLateAt;
  if (host_form(r.host) == HostForm::Broken) return kUnshownHost;
  if (r.port && !port_number(*r.port)) return kUnshownPort;
  return {};
}

// A word that names a file rather than an address ("/home/u/id.json", "./keys/a.json",
// "~/k.json"): no scheme and no host, whose folder and file names are shown unless they hold a
// key. "//host/path" names a host.
bool is_file_path(const UrlReading& r) {
  const std::string_view a = r.authority;
  return r.lead == 0 && (a.empty() || a == "." || a == ".." || a == "~") &&
         !(a.empty() && r.path.starts_with("//"));
}

// The text after a shown '?' or '#': "***" for anything, nothing for nothing.
std::string_view hidden_part(std::string_view part) { return part.empty() ? "" : "***"; }

// Where an address starts inside `text` that does not start with one: the first letter of the
// scheme's name before the first "://" (or a web scheme's "//" or ":/", as shown_scheme_length
// reads them) that follows scheme characters; npos when none does. Each "//" or ":/" starts its
// look back at a character no scheme holds, so the whole text is read once.
size_t embedded_scheme_start(std::string_view text) {
  for (size_t mark = text.find_first_of(":/"); mark != std::string_view::npos;
       mark = text.find_first_of(":/", mark + 1)) {
    size_t start = mark;
    while (start > 0 && is_scheme_character(text[start - 1])) --start;
    while (start < mark && !is_ascii_letter(text[start])) ++start;
    if (start < mark && shown_scheme_length(text.substr(start)) > 0) return start;
  }
  return std::string_view::npos;
}

// A word or an option's value as shown_word shows it: read as an address when it starts with a
// scheme and "//" (as redact_url reads one) or holds an '@' (user information may stand before it,
// whatever the scheme looks like), else as text.
std::string shown_value(std::string_view value) {
  if (holds_key(value)) return std::string(kKeyNotShown);
  if (shown_scheme_length(value) > 0 || value.find('@') != std::string_view::npos) {
    return redact_url(value);
  }
  // An address after other text ("--https://h/?api-key=k", "url:https://..."): the text before
  // its scheme as text, the address as one.
  if (const size_t at = embedded_scheme_start(value); at != std::string_view::npos) {
    return escape_control_bytes(value.substr(0, at)) + redact_url(value.substr(at));
  }
  return escape_control_bytes(value);
}

// At most this many characters of the base58 alphabet make an address's text.
constexpr size_t kAddressTextMax = 44;

// How many characters `word` holds: a well-formed UTF-8 character is one, and so is each byte
// that is not part of one.
size_t character_count(std::string_view word) {
  size_t count = 0;
  for (size_t i = 0; i < word.size(); ++count) {
    const auto c = static_cast<unsigned char>(word[i]);
    i += c < 0x80 ? 1 : std::max<size_t>(1, utf8_sequence_length(word.substr(i)));
  }
  return count;
}

}  // namespace

std::optional<std::string_view> endpoint_url_fault(std::string_view url, EndpointKind kind) {
  const bool websocket = kind != EndpointKind::Http;
  const bool scheme_ok =
      websocket ? starts_with_folded(url, "ws://") || starts_with_folded(url, "wss://")
                : starts_with_folded(url, "http://") || starts_with_folded(url, "https://");
  if (!scheme_ok) return websocket ? kMustBeWebSocket : kMustBeHttp;
  // is_plain_text refuses the C1 and bidirectional controls and bytes that are not UTF-8; the
  // rest are refused here.
  if (std::ranges::any_of(url, is_blank_or_c0) || !is_plain_text(url)) {
    return ". Must not contain spaces or control characters";
  }
  if (url.find('\\') != std::string_view::npos) return kBackslash;
  if (kind == EndpointKind::Relay && has_user_information(url)) {
    return ": the relay URL must not carry a user name or password";
  }
  if (has_stray_at(url, kind)) return kStrayAt;
  const UrlReading r = read_url(url);
  switch (host_form(r.host)) {
    case HostForm::Empty:
      return kNoHost;
    case HostForm::Number:
    case HostForm::Broken:
      return kBadHost;
    default:
      break;
  }
  if (r.port && !port_number(*r.port)) return kBadPort;
  return std::nullopt;
}

bool is_endpoint_url(std::string_view url, EndpointKind kind) {
  return !endpoint_url_fault(url, kind).has_value();
}

std::optional<EndpointAuthority> endpoint_authority(std::string_view url, EndpointKind kind) {
  if (!is_endpoint_url(url, kind)) return std::nullopt;
  const UrlReading r = read_url(url);
  EndpointAuthority out;
  out.host = r.host.starts_with('[') ? r.host.substr(1, r.host.size() - 2) : r.host;
  if (r.port) out.port = port_number(*r.port);
  out.target = url.substr(r.lead + r.authority.size());
  out.target = out.target.substr(0, out.target.find('#'));
  return out;
}

std::string invalid_url_text(std::string_view what, std::string_view url, EndpointKind kind) {
  const std::string_view fault = endpoint_url_fault(url, kind).value_or(
      kind == EndpointKind::Http ? kMustBeHttp : kMustBeWebSocket);
  return fmt::format("Error: Invalid {} URL '{}'{}\n", what, redact_url(url), fault);
}

EndpointKind endpoint_kind(const SettingInfo& info) {
  if (info.setting == Setting::RelayUrl) return EndpointKind::Relay;
  // The other WebSocket rows are the ones whose default is a WebSocket address.
  return info.default_value.starts_with("ws") ? EndpointKind::WebSocket : EndpointKind::Http;
}

Result<void> check_endpoint_settings(const Settings& settings) {
  for (const SettingInfo& info : kSettings) {
    if (info.kind != SettingKind::Url) continue;
    const auto text = env_text(settings, info);
    const EndpointKind kind = endpoint_kind(info);
    if (!text || is_endpoint_url(*text, kind)) continue;
    stderr_write(invalid_url_text(info.name, *text, kind) +
                 fmt::format("  set by {}; correct it or unset it\n", info.env_var));
    return fail(Error::InvalidArgument);
  }
  return {};
}

std::string invalid_word_text(const SettingInfo& info, std::string_view text) {
  std::string list;
  for (size_t i = 0; i < info.words.size(); ++i) {
    if (i > 0) list += info.words.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == info.words.size()) list += "or ";
    list += info.words[i];
  }
  return fmt::format("Error: Invalid {} '{}'. Must be: {}\n", info.name, shown_word(text), list);
}

std::optional<std::string> word_setting_refusal(const Settings& settings, Setting s) {
  const SettingInfo& info = setting_info(s);
  const auto text = settings.variable(s);
  if (info.words.empty() || !text || std::ranges::find(info.words, *text) != info.words.end()) {
    return std::nullopt;
  }
  return invalid_word_text(info, *text) +
         fmt::format("  set by {}; correct it or unset it\n", info.env_var);
}

Result<void> check_word_settings(const Settings& settings) {
  for (const SettingInfo& info : kSettings) {
    if (auto refusal = word_setting_refusal(settings, info.setting)) {
      stderr_write(*refusal);
      return fail(Error::InvalidArgument);
    }
  }
  return {};
}

std::string redact_url(std::string_view url) {
  const UrlReading r = read_url(url);
  if (const std::string_view why = unshown_reason(r); !why.empty()) {
    return fmt::format("<address not shown: {}>", why);
  }
  if (holds_key(r.authority)) return std::string(kKeyNotShown);
  std::string out(url.substr(0, r.lead));
  out.reserve(url.size() + 16);
  if (r.has_user) out += "***@";
  out += r.authority.substr(r.authority.rfind('@') + 1);
  append_redacted_path(out, r.path, is_file_path(r));
  if (r.query) {
    out += '?';
    out += hidden_part(*r.query);
  }
  if (r.fragment) {
    out += '#';
    out += hidden_part(*r.fragment);
  }
  return escape_control_bytes(out);
}

std::string shown_word(std::string_view word) {
  // "--name=value": a name of letters, digits, '-' and '_' after the dash. Any other text before
  // the '=' may be part of an address, and the whole word is read as one.
  const size_t eq = word.find('=');
  const std::string_view name = word.substr(0, eq);
  if (eq != std::string_view::npos && name.starts_with('-') &&
      std::ranges::all_of(name, is_key_character)) {
    return shown_value(name) + "=" + shown_value(word.substr(eq + 1));
  }
  return shown_value(word);
}

std::string shown_address_word(std::string_view word) {
  if (!word.empty() && word.size() <= kAddressTextMax &&
      std::ranges::all_of(word, is_base58_character)) {
    return std::string(word);
  }
  const size_t count = character_count(word);
  return fmt::format("<not an address: {} {}>", count, count == 1 ? "character" : "characters");
}

const Pubkey& default_program_id() {
  static const Pubkey id = *pubkey_from_base58(kDefaultProgramIdText);
  return id;
}

std::string Settings::service_address(std::string_view path) const {
  return value(Setting::ServiceUrl) + std::string(path);
}

std::string Settings::service_host_name() const { return url_host(value(Setting::ServiceUrl)); }

std::string Settings::service_host_port() const {
  return std::string(url_authority(value(Setting::ServiceUrl)));
}

std::string Settings::mirelta_address(std::string_view path) const {
  return value(Setting::MireltaUrl) + std::string(path);
}

std::string service_url(std::string_view path) { return current_settings().service_address(path); }

std::optional<std::string> setting_variable(Setting s) { return current_settings().variable(s); }

std::string service_host() { return current_settings().service_host_name(); }

std::string url_host(std::string_view url) {
  std::string_view authority = url_authority(url);
  if (authority.starts_with('[')) return std::string(authority.substr(1, authority.find(']') - 1));
  return std::string(authority.substr(0, authority.find(':')));
}

std::string service_authority() { return current_settings().service_host_port(); }

std::string mirelta_url(std::string_view path) { return current_settings().mirelta_address(path); }

std::string docs_url() { return service_url(kServiceDocsPath); }

std::string relay_url() { return setting_value(Setting::RelayUrl); }

std::string ca_file() { return setting_value(Setting::CaFile); }

}  // namespace vmr
