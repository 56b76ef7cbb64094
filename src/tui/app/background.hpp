// The terminal application's five background threads: the live-update, polling and relay threads,
// which end once the quit flag is set, and the advisor's monitor and chat worker, which end once
// the agents-running flag is cleared. Start-up starts them in that order; shutdown stops the
// advisor's first, then sets the quit flag and joins the relay, polling and live-update threads.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "core/settings.hpp"
#include "social/store/store.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

// What the live-update thread works with.
struct LiveUpdateContext {
  AppState* state = nullptr;
  std::string ws_url;  // the network's PubSub endpoint
  std::thread thread;
  bool started = false;
};

// What the relay thread works with.
struct RelayClientContext {
  AppState* state = nullptr;
  std::string relay_url;       // whole, even where the state keeps only its first 128 bytes
  ChanStore* store = nullptr;  // the open relay history store, or none
};

// The bodies the five threads run. Each returns once its stop flag says so; every wait inside
// one watches that flag, so that stopping is prompt.
struct BackgroundBodies {
  std::function<void(LiveUpdateContext&)> live_update;
  std::function<void(AppState&)> polling;
  std::function<void(RelayClientContext&)> relay;
  std::function<void(AppState&)> advisor_monitor;
  std::function<void(AppState&)> advisor_chat;
};

// The application's own bodies; the live-update and polling threads follow `program_id`'s
// accounts, the advisor's read `settings`, and the live-update and relay connections trust the
// authorities of its CA file.
BackgroundBodies tui_background_bodies(const Settings& settings, const Pubkey& program_id);

// Joins the live-update thread if it was started, then clears its handle and started flag.
void tui_join_ws_thread(LiveUpdateContext& live);

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  // Stops whatever still runs (stop() is the normal way).
  ~BackgroundThreads() { stop(); }
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Starts the live-update, polling and relay threads, then sets the agents-running flag and
  // starts the advisor's monitor and chat worker. A thread that cannot start prints its note on
  // standard error and the others start anyway; without the monitor the chat worker is not
  // started either. Copies the relay URL into the state (cut to 128 bytes) before the relay
  // thread starts. The relay thread gets `store` when it is open; it must outlive stop().
  // Called once, before any other thread uses `state`.
  void start(AppState& state, std::string ws_url, std::string relay_url,
             const BackgroundBodies& bodies, ChanStore* store = nullptr);
  // Clears the agents-running flag and joins the advisor threads, then sets the quit flag and
  // joins the relay, polling and live-update threads. Every thread started here runs under a
  // stop scope (core/thread_stop.hpp) of its flag: the curl of a request in flight is killed and
  // no retry waits, so no join waits on the network. Again is harmless.
  void stop();

 private:
  AppState* state_ = nullptr;
  LiveUpdateContext live_;
  RelayClientContext relay_context_;
  std::thread polling_;
  std::thread relay_;
  std::thread monitor_;
  std::thread chat_;
};

}  // namespace vmr::tui
