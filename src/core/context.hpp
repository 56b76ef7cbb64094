// What the entry point hands every command: the settings, resolved once before dispatch from the
// global flags, the environment and the built-in defaults. Commands take what they need from here
// and never fetch it themselves, so a test runs a command by building its Context. The seams that
// commands share and tests replace (the clock, when it is passed in) belong here as well.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/config.hpp"
#include "core/error.hpp"
#include "core/output.hpp"

namespace vmr {

class Context {
 public:
  // Result<Config> converts from a Config, so a test may pass the Config it built. `notes` is
  // what load_config had to say about it (load_config's `notes`).
  explicit Context(Result<Config> config, std::string notes = {})
      : config_(std::move(config)), notes_(std::move(notes)) {}

  // The configuration, or the error its resolution gave (a VELMOR_DEPRECATION_*_THRESHOLD that is
  // not a number). A command asks for it at the step where it needs it: a broken setting stops
  // only the commands that use the configuration, and only once they have checked their words.
  // The first ask prints the notes (why it failed, the saved file's warnings) on standard error.
  const Result<Config>& config() const {
    if (!notes_.empty()) std::call_once(*noted_, [this] { stderr_write(notes_); });
    return config_;
  }

 private:
  Result<Config> config_;
  std::string notes_;
  std::shared_ptr<std::once_flag> noted_ = std::make_shared<std::once_flag>();
};

}  // namespace vmr
