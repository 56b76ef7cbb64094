/*
 * Builds the five thread bodies and runs them under stop conditions. start() fills the contexts,
 * wraps each body with the flag that ends it and keeps the resulting handle; stop() changes the
 * flags and joins through those handles. The running closures refer to the caller's state and to
 * this object's own contexts, so both must stay in place until the joins are done.
 */
#include "tui/app/background.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"
#include "tui/advisor/threads.hpp"
#include "tui/data/live_thread.hpp"
#include "tui/data/poll_thread.hpp"
#include "tui/feed/relay_client.hpp"
#include "tui/state/start_thread.hpp"

namespace vmr::tui {
namespace {

void join_if_started(std::thread& thread) {
  // Joining a thread that never started, or was already joined, would throw; an empty handle is
  // passed over instead.
  if (thread.joinable()) thread.join();
}

// `body` as a thread's work whose child processes and request waits end once `stop` says so:
// joining the thread then never waits on a request in flight (a curl of a large listing, or one
// the node is slow to answer).
std::function<void()> stopping(std::function<bool()> stop, std::function<void()> body) {
  return [stop = std::move(stop), body = std::move(body)] {
    // Made inside the lambda, so the scope is set up on the new thread and lasts until the body
    // returns.
    const ThreadStopScope scope(stop);
    body();
  };
}

}  // namespace

// The lambdas capture the program id, CA path and settings by value, so the returned bodies may
// outlive both arguments.
BackgroundBodies tui_background_bodies(const Settings& settings, const Pubkey& program_id) {
  // The live-update and relay connections check a wss:// peer against the same authorities.
  const std::string ca_file = settings.value(Setting::CaFile);
  return BackgroundBodies{
      .live_update =
          [program_id, ca_file](LiveUpdateContext& live) {
            tui_ws_live_thread({live.state, live.ws_url, program_id, ca_file});
          },
      .polling =
          [program_id](AppState& state) {
            tui_rpc_poll_thread({&state, program_id});
          },
      .relay =
          [ca_file](RelayClientContext& relay) {
            RelaySession session(*relay.state, relay.relay_url);
            session.ca_file = ca_file;
            if (relay.store != nullptr) relay_session_attach_store(session, *relay.store);
            chan_relay_thread(session);
          },
      .advisor_monitor = [settings](AppState& state) { advisor_monitor_thread(state, settings); },
      .advisor_chat = [settings](AppState& state) { advisor_chat_thread(state, settings); },
  };
}

void tui_join_ws_thread(LiveUpdateContext& live) {
  if (!live.started) return;
  join_if_started(live.thread);
  live.thread = std::thread();
  live.started = false;
}

void BackgroundThreads::start(AppState& state, std::string ws_url, std::string relay_url,
                              const BackgroundBodies& bodies, ChanStore* store) {
  state_ = &state;

  const auto quitting = [&state] { return state.quit.load(); };
  // The flag is inverted here: cleared means stop. It must therefore be set before the advisor
  // threads start, or they would see a stop at once.
  const auto agents_stopped = [&state] { return !state.feed.agents_running.load(); };

  live_.state = &state;
  live_.ws_url = std::move(ws_url);
  // The body is copied but reaches live_ through this. It may already be running while the handle
  // and started flag are assigned below, so it must not touch those two fields.
  if (auto t =
          start_thread(stopping(quitting, [body = bodies.live_update, this] { body(live_); }))) {
    live_.thread = std::move(*t);
    live_.started = true;
  } else {
    eprint("Note: WebSocket not available (error.{}) - using RPC polling\n", error_name(t.error()));
  }

  if (auto t = start_thread(stopping(quitting, [body = bodies.polling, &state] { body(state); }))) {
    polling_ = std::move(*t);
  } else {
    eprint("Warning: Failed to start background polling: error.{}\n", error_name(t.error()));
  }

  relay_context_.state = &state;
  relay_context_.relay_url = std::move(relay_url);
  relay_context_.store = store != nullptr && store->open ? store : nullptr;
  {
    // The live-update and polling threads may already be using the state, hence the lock. The
    // state gets the redacted URL, while the relay connects with the whole one.
    StateLock held(state);
    state.feed.relay_url.assign(redact_url(relay_context_.relay_url));
  }
  if (auto t =
          start_thread(stopping(quitting, [body = bodies.relay, this] { body(relay_context_); }))) {
    relay_ = std::move(*t);
  } else {
    stderr_write("Note: vmrchan relay not available\n");
  }

  state.feed.agents_running.store(true);
  if (auto t = start_thread(
          stopping(agents_stopped, [body = bodies.advisor_monitor, &state] { body(state); }))) {
    monitor_ = std::move(*t);
    if (auto c = start_thread(
            stopping(agents_stopped, [body = bodies.advisor_chat, &state] { body(state); }))) {
      chat_ = std::move(*c);
    } else {
      stderr_write("Note: AI agents failed to start\n");
    }
  } else {
    stderr_write("Note: AI agents failed to start\n");
  }
}

void BackgroundThreads::stop() {
  // Null before start() and after a finished stop(), which makes the destructor's call after an
  // explicit stop() do nothing.
  if (state_ == nullptr) return;
  state_->feed.agents_running.store(false);
  join_if_started(monitor_);
  join_if_started(chat_);
  state_->quit.store(true);
  join_if_started(relay_);
  join_if_started(polling_);
  tui_join_ws_thread(live_);
  state_ = nullptr;
}

}  // namespace vmr::tui
