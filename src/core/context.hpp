// What the entry point hands every command: the settings, resolved once before dispatch from the
// global flags, the environment and the built-in defaults. Commands take what they need from here
// and never fetch it themselves, so a test runs a command by building its Context. The seams that
// commands share and tests replace (the clock, the sleeper, the random source) belong here too;
// each is the real one unless a test sets its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/output.hpp"
#include "core/rpc.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"

namespace vmr {

class Context {
 public:
  // Result<Config> converts from a Config, so a test may pass the Config it built. `notes` is
  // what load_config had to say about it (load_config's `notes`). `settings` is the snapshot
  // the configuration was resolved from, and what the command reads every other setting from.
  explicit Context(Result<Config> config, std::string notes = {},
                   Settings settings = current_settings())
      : config_(std::move(config)),
        notes_(std::move(notes)),
        settings_(std::make_shared<const Settings>(std::move(settings))) {}
  Context(Result<Config> config, Settings settings)
      : Context(std::move(config), std::string(), std::move(settings)) {}

  // The configuration, or the error its resolution gave (a VELMOR_DEPRECATION_*_THRESHOLD that is
  // not a number). A command asks for it at the step where it needs it: a broken setting stops
  // only the commands that use the configuration, and only once they have checked their words.
  // The first ask prints the notes (why it failed, the saved file's warnings) on standard error.
  const Result<Config>& config() const {
    if (!notes_.empty()) std::call_once(*noted_, [this] { stderr_write(notes_); });
    return config_;
  }

  // Every setting of the table, as the process took them at start (or as a test built them).
  const Settings& settings() const { return *settings_; }

  // The time and the random bytes a command uses: core's (clock.hpp, crypto.hpp) unless set. A
  // command hands seams() on to what waits for it (the RPC client, the send engine's polls).
  const Seams& seams() const { return seams_; }
  int64_t now_ms() const { return seams_.now_ms(); }
  int64_t now_unix_seconds() const { return seams_.now_unix_seconds(); }
  void sleep_ms(uint64_t ms) const { seams_.sleep_ms(ms); }
  Result<void> random_bytes(std::span<uint8_t> out) const { return seams_.random_bytes(out); }
  Context& set_seams(Seams seams) {
    seams_ = std::move(seams);
    return *this;
  }
  Context& set_clock(std::function<int64_t()> now_ms_fn) {
    seams_.clock = std::move(now_ms_fn);
    return *this;
  }
  Context& set_sleeper(std::function<void(uint64_t)> sleep_fn) {
    seams_.sleeper = std::move(sleep_fn);
    return *this;
  }
  Context& set_random_source(std::function<void(std::span<uint8_t>)> fill) {
    seams_.random = std::move(fill);
    return *this;
  }

  // The RPC client of a command: the configuration's endpoint and verbose switch, waiting on the
  // Context's seams, bounded and trusted by the Context's settings.
  RpcClient rpc_client(const Config& config) const {
    RpcClient client = rpc_client_at(config.rpc_url);
    client.verbose = config.verbose;
    return client;
  }
  // A client of another endpoint than the configuration's (a service's own node), with the same
  // seams and settings.
  RpcClient rpc_client_at(std::string url) const {
    return RpcClient{.url = std::move(url), .seams = seams_, .settings = settings_};
  }

 private:
  Result<Config> config_;
  std::string notes_;
  std::shared_ptr<std::once_flag> noted_ = std::make_shared<std::once_flag>();
  std::shared_ptr<const Settings> settings_;
  Seams seams_;
};

}  // namespace vmr
