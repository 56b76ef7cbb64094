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

  // The time and the random bytes a command uses: core's (clock.hpp, crypto.hpp) unless set.
  int64_t now_ms() const { return clock_ ? clock_() : vmr::now_ms(); }
  void sleep_ms(uint64_t ms) const { sleeper_ ? sleeper_(ms) : vmr::sleep_ms(ms); }
  Result<void> random_bytes(std::span<uint8_t> out) const {
    if (!random_) return vmr::random_bytes(out);
    random_(out);
    return {};
  }
  Context& set_clock(std::function<int64_t()> now_ms_fn) {
    clock_ = std::move(now_ms_fn);
    return *this;
  }
  Context& set_sleeper(std::function<void(uint64_t)> sleep_fn) {
    sleeper_ = std::move(sleep_fn);
    return *this;
  }
  Context& set_random_source(std::function<void(std::span<uint8_t>)> fill) {
    random_ = std::move(fill);
    return *this;
  }

 private:
  Result<Config> config_;
  std::string notes_;
  std::shared_ptr<std::once_flag> noted_ = std::make_shared<std::once_flag>();
  std::shared_ptr<const Settings> settings_;
  std::function<int64_t()> clock_;
  std::function<void(uint64_t)> sleeper_;
  std::function<void(std::span<uint8_t>)> random_;
};

}  // namespace vmr
