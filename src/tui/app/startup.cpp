#include "tui/app/startup.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/base58.hpp"
#include "core/config.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"
#include "tui/app/initial_load.hpp"
#include "tui/app/stderr_to_log.hpp"
#include "tui/app/tui_options.hpp"
#include "tui/feed/history_store.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/start_thread.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/settings.hpp"

namespace vmr::tui {
namespace {

// The network and RPC URL the words select; none after --help or a refusal, whose result it
// then is.
struct Selection {
  Network network = Network::Mainnet;
  std::string rpc_url;  // resolved here, once, for start-up and every thread
  TuiOptions options;
};

std::expected<Selection, CommandResult> select_run(const Settings& settings, const Config& config,
                                                   Args words) {
  Selection s;
  s.network = tui_parse_network(config.network).value_or(Network::Mainnet);
  // The configuration's URL counts as custom only when it is not the network's default.
  std::string custom_rpc_url;
  if (config.rpc_url != default_rpc_url(settings, tui_network_name(s.network))) {
    custom_rpc_url = config.rpc_url;
  }
  auto options = parse_tui_options(words);
  if (!options) return std::unexpected(CommandResult(fail(options.error())));
  s.options = std::move(*options);
  for (std::string_view word : s.options.networks) {
    auto network = tui_parse_network(word);
    if (!network) {
      eprint("Invalid network: {}\n", shown_word(word));
      return std::unexpected(CommandResult(fail(Error::InvalidArgument)));
    }
    s.network = *network;
  }
  if (s.options.help) {
    stderr_write(tui_usage_text(redact_url(settings.value(Setting::RelayUrl))));
    return std::unexpected(CommandResult());
  }
  if (s.options.rpc_url) custom_rpc_url = std::string(*s.options.rpc_url);
  // A --network word without a custom URL moves to that network's default endpoint.
  s.rpc_url = !custom_rpc_url.empty() ? std::move(custom_rpc_url)
                                      : default_rpc_url(settings, tui_network_name(s.network));
  return s;
}

// Why the key file at `path` gave no signer: a file that was read but holds no key pair is "not a
// key file" (with the check that failed); for any other failure, what kept it from being read.
std::string keypair_failure_cause(const std::string& path, Error e) {
  switch (e) {
    case Error::FileTooBig:
    case Error::InvalidJsonFormat:
    case Error::InvalidKeyLength:
    case Error::InvalidByteValue:
    case Error::InvalidSecretKey:
    case Error::PublicKeyMismatch:
      return fmt::format("not a key file ({})", error_name(e));
    default:
      return file_failure_cause(path, e);
  }
}

// Runs `load` while a thread of its own watches the terminal's keys and signals, as they are
// watched from the first line start-up prints: q twice or Ctrl+C quits (true), and the load's
// requests end at once, through its stop scope on the quit flag; Ctrl+Z and SIGTSTP suspend; an
// ending signal ends the process with the console put back. Other keys are for a screen that is
// not up yet and do nothing. `overlays` keeps a q that asked. The load runs on the calling thread,
// as it would unwatched.
bool quit_while_loading(TerminalInput& input, AppState& state, const std::function<void()>& load,
                        Overlays& overlays) {
  std::atomic<bool> loaded{false};
  bool quit = false;
  auto watch = start_thread([&] {
    while (!quit && !loaded.load()) {
      const std::optional<TuiEvent> event = input.queue().pop();
      if (!event) return;
      switch (event->kind()) {
        case TuiEventKind::Key:
          if (!event->pasted()) quit = key_quits(loading_key(overlays, event->key));
          break;
        case TuiEventKind::Signal:
          if (event->signal != SIGTSTP) input.end(event->signal);
          (void)input.suspend([] {});
          break;
        case TuiEventKind::Resume:
          input.console().resume();
          break;
        default:
          break;
      }
    }
    if (quit) state.quit.store(true);
  });
  {
    const ThreadStopScope scope([&state] { return state.quit.load(); });
    load();
  }
  if (!watch) return false;
  loaded.store(true);
  (void)input.queue().push_or_drop(TuiEvent::make_tick());  // wakes the watch
  watch->join();
  return quit;
}

}  // namespace

std::string tui_ws_url(const Settings& settings, Network network) {
  switch (network) {
    case Network::Mainnet:
      return settings.value(Setting::MainnetWsUrl);
    case Network::Devnet:
      return settings.value(Setting::DevnetWsUrl);
    case Network::Testnet:
      return settings.value(Setting::TestnetWsUrl);
    case Network::Localhost:
      return settings.value(Setting::LocalhostWsUrl);
  }
  return settings.value(Setting::MainnetWsUrl);
}

std::optional<std::string> tui_keypair_path(const Settings& settings,
                                            std::optional<std::string_view> option) {
  if (option) return std::string(*option);
  if (std::string named = settings.value(Setting::ToolServerKeypair); !named.empty()) return named;
  return default_keypair_path();
}

std::string tui_signer_error(const Result<Keypair>& signer, const std::optional<std::string>& path,
                             bool named) {
  if (signer || !path) return {};
  struct stat st {};
  // Without a key file at the default place the panel's own hint says what to do.
  if (!named && ::lstat(path->c_str(), &st) != 0 && errno == ENOENT) return {};
  return fmt::format("cannot read keypair {}: {}", shown_word(*path),
                     keypair_failure_cause(*path, signer.error()));
}

void tui_set_relay_identity(AppState& state, const Result<Keypair>& keypair) {
  SecretBytes<32> seed;
  Pubkey public_key;
  if (keypair) {
    StateLock held(state);
    state.wallet_key = keypair->public_key;
    state.has_wallet = true;
    state.wallet_address.assign(to_base58(keypair->public_key));
    std::copy(keypair->seed().begin(), keypair->seed().end(), seed.bytes.begin());
    public_key = keypair->public_key;
  } else {
    if (!state.seams.random_bytes(seed.span())) return;
    auto throwaway = keypair_from_seed(seed.span());
    if (!throwaway) return;
    public_key = throwaway->public_key;
  }
  SecretBytes<32> mask;
  if (!state.seams.random_bytes(mask.span())) return;
  StateLock held(state);
  RelayIdentity& identity = state.feed.relay_identity;
  identity.mask = mask.bytes;
  identity.public_key = public_key;
  for (size_t i = 0; i < 32; ++i) identity.masked_seed[i] = seed.bytes[i] ^ mask.bytes[i];
  identity.present = true;
}

CommandResult tui_main(const Context& ctx, Args words) {
  // The words are judged before anything is read: a word the application does not know stops it.
  if (auto options = parse_tui_options(words); !options) return fail(options.error());
  // A configuration that does not load stops tui_main_with before any thread starts.
  const Result<Config>& config = ctx.config();
  const Pubkey program_id = config ? config->program_id : default_program_id();
  return tui_main_with(ctx, words, tui_background_bodies(ctx.settings(), program_id),
                       TuiTerminal{});
}

CommandResult tui_main_with(const Context& ctx, Args words, const BackgroundBodies& bodies,
                            const TuiTerminal& terminal) {
  const Result<Config>& config = ctx.config();
  if (!config) {
    eprint("Failed to load config: error.{}\n", error_name(config.error()));
    return fail(config.error());
  }
  const Settings& settings = ctx.settings();
  auto selection = select_run(settings, *config, words);
  if (!selection) return selection.error();

  std::unique_ptr<AppState> state = tui_new_state(selection->network);
  state->seams = ctx.seams();
  state->settings = std::make_shared<const Settings>(ctx.settings());
  state->rpc_url = selection->rpc_url;
  state->program_id = config->program_id;
  // Keys and signals are the application's from here on: a quit works while it loads.
  TerminalInput input(terminal, state->seams);
  if (auto r = input.start(); !r) return fail(r.error());
  // What start-up and the threads write for standard error until the screen is up reaches the
  // terminal and, once drained, the event log too, where it can be read while the screen covers
  // the terminal.
  StderrToEventLog messages(
      [&state](uint8_t level, std::string_view line) { tui_log(*state, level, line); },
      /*echo=*/true);

  // The key file is read once: it is the relay identity, the wallet and the signer.
  const std::optional<std::string> keypair_path =
      tui_keypair_path(settings, selection->options.keypair);
  const Result<Keypair> signer =
      keypair_path ? load_keypair_file(*keypair_path) : Result<Keypair>(fail(Error::FileNotFound));
  state->signer_error = tui_signer_error(signer, keypair_path,
                                         selection->options.keypair.has_value() ||
                                             !settings.value(Setting::ToolServerKeypair).empty());
  tui_set_relay_identity(*state, signer);
  messages.drain();

  const std::string& rpc_url = selection->rpc_url;
  messages.write_through(fmt::format("Loading pools from {} ({})...\n",
                                     tui_network_name(state->network), redact_url(rpc_url)));
  // The Context's client, carrying its settings and seams, asks the URL the words selected.
  RpcClient client = ctx.rpc_client(*config);
  client.url = rpc_url;
  Overlays loading;
  const auto load = [&] { tui_load_initial_data(*state, client, config->program_id); };
  if (quit_while_loading(input, *state, load, loading)) {
    messages.drain();
    return {};
  }
  if (!state->load_error.empty()) {
    eprint("Warning: Failed to load initial data: {}\n", state->load_error.view());
    stderr_write("Starting TUI anyway (will show empty state)...\n");
  } else {
    messages.write_through(
        fmt::format("Loaded {} pools. Starting TUI...\n", state->pool_map.entries.size()));
  }
  messages.drain();

  // The boards' history from the last runs, before the relay thread starts.
  ChanStore history;
  if (auto path = board_history_path()) (void)tui_open_board_history(*state, history, *path);
  messages.drain();

  BackgroundThreads threads;
  const std::string relay = selection->options.relay ? std::string(*selection->options.relay)
                                                     : settings.value(Setting::RelayUrl);
  threads.start(*state, tui_ws_url(settings, state->network), relay, bodies, &history);
  messages.drain();

  auto ui = std::make_unique<UiState>();
  ui->app = state.get();
  ui->overlays.quit_pending = loading.quit_pending;
  ui->settings = read_tui_settings();
  {
    StateLock held(*state);
    state->feed.social_layout = ui->settings.social_layout;
    state->feed.service_host.assign(settings.service_host_name());
  }
  if (signer) {
    ui->signer = Signer{*signer, signer->public_key};
    ui->has_signer = true;
  }
  messages.drain();

  TuiTerminal screen = terminal;
  screen.before_screen = [&messages, &terminal] {
    messages.drain();
    if (terminal.before_screen) terminal.before_screen();
  };
  CommandResult result = tui_run(*ui, screen, input);
  threads.stop();
  return result;
}

}  // namespace vmr::tui
