// What the entry point hands every command: the settings, resolved once before dispatch from the
// global flags, the environment and the built-in defaults. Commands take what they need from here
// and never fetch it themselves, so a test runs a command by building its Context. The seams that
// commands share and tests replace (the clock, when it is passed in) belong here as well.
#pragma once

#include <utility>

#include "core/config.hpp"
#include "core/error.hpp"

namespace vmr {

class Context {
 public:
  // Result<Config> converts from a Config, so a test may pass the Config it built.
  explicit Context(Result<Config> config) : config_(std::move(config)) {}

  // The configuration, or the error its resolution gave (a VELMOR_DEPRECATION_*_THRESHOLD that is
  // not a number). A command asks for it at the step where it needs it: a broken setting stops
  // only the commands that use the configuration, and only once they have checked their words.
  const Result<Config>& config() const { return config_; }

 private:
  Result<Config> config_;
};

}  // namespace vmr
