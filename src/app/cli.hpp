// Start-up and exit: the global flags before the command word, help and version, the program id,
// and the map from a command's error to the process exit status.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"

namespace vmr::app {

inline constexpr std::string_view kVersion = VMR_VERSION;

// Runs the program over the arguments after the program path; returns the exit status. The global
// flags become the command's Context here, and nowhere else: it carries `settings` (main's
// snapshot; a test's own) and `seams` (unset: core's clock, sleeper and random source).
int run(std::span<const std::string_view> args, const Settings& settings, const Seams& seams = {});
// What main runs with its snapshot: the colour switch from the settings, then run(), with running
// out of memory anywhere below reported as such instead of ending the process.
int run_entry(std::span<const std::string_view> args, const Settings& settings,
              const Seams& seams = {});

// The usage text, which names the documentation's address of `settings`.
void print_usage(const Settings& settings);
void print_version();
void print_error(Error e);
void print_error_message(std::string_view text);
void print_dry_run_before_command();
void print_unknown_flag(std::string_view word);

// 0 never appears here: success is not an error. 2 network failure, 3 on-chain failure, 130
// Interrupted (Ctrl-C while a transaction was pending), else 1.
uint8_t exit_status_for_error(Error e);

}  // namespace vmr::app
