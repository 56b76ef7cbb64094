// Test fixture of the coding agent's run: a fresh working directory that the process moves into,
// a fresh per-user folder, the service stand-in as the router (scripted per case), waits recorded
// rather than slept, and standard error captured; a skip at the end that names the rows this
// machine did not run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent/sandbox_machine_fixture.hpp"
#include "core/context.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/rows_not_run.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::agent {

// A router reply that answers with `content`.
inline std::string router_answer(const std::string& content, const std::string& finish = "stop") {
  return Json{
      {"choices",
       {{{"finish_reason", finish}, {"message", {{"role", "assistant"}, {"content", content}}}}}},
      {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}}
      .dump();
}

struct ScriptedCall {
  std::string name;
  std::string arguments;  // as the model sends it
};

// A router reply that calls tools (ids "c1", "c2", ...).
inline std::string router_tool_calls(const std::vector<ScriptedCall>& calls) {
  Json list = Json::array();
  for (size_t i = 0; i < calls.size(); ++i) {
    list.push_back({{"id", "c" + std::to_string(i + 1)},
                    {"type", "function"},
                    {"function", {{"name", calls[i].name}, {"arguments", calls[i].arguments}}}});
  }
  return Json{{"choices",
               {{{"finish_reason", "tool_calls"},
                 {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", list}}}}}},
              {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}}
      .dump();
}

// A router reply that carries an error object.
inline std::string router_error(const std::string& message) {
  return Json{{"error", {{"message", message}, {"code", 400}}}}.dump();
}

// How many times `part` occurs in `text` (overlapping ones counted).
inline size_t count_of(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class AgentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    workdir_ = std::filesystem::canonical(testing::make_temp_dir()).string();
    ASSERT_EQ(::chdir(workdir_.c_str()), 0);
    home_.emplace("HOME", testing::make_temp_dir());
    xdg_.emplace("XDG_CONFIG_HOME", std::nullopt);
    settings_ = Settings().set(Setting::ServiceUrl, service_.url());
    seams_.sleeper = [this](uint64_t ms) { waits_.push_back(ms); };
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(old_cwd_), 0);
    if (!not_run_.empty()) GTEST_SKIP() << not_run_.reason();
  }

  // The Context of a run: `settings` and seams_.
  Context run_context(const Settings& settings) const {
    Context ctx = testing::command_context_with(settings);
    ctx.set_seams(seams_);
    return ctx;
  }
  Context run_context() const { return run_context(settings_); }

  void script_router(const std::vector<std::string>& replies) {
    for (const std::string& body : replies) {
      service_.script(
          {.method = "POST", .path = std::string(kServiceChatCompletionsPath), .body = body});
    }
  }

  // The bodies of the router requests received, oldest first.
  std::vector<std::string> router_bodies() {
    std::vector<std::string> bodies;
    for (const auto& r : service_.requests()) {
      if (r.path == kServiceChatCompletionsPath) bodies.push_back(r.body);
    }
    return bodies;
  }

  // Runs git in the working directory with `args`, as a test user; a failure fails the test.
  void git(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"git", "-c", "user.email=t@example.com", "-c", "user.name=t"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.cwd = workdir_;
    auto run = run_child(argv, options);
    ASSERT_TRUE(run && run->exited_ok()) << args[0] << (run ? run->err : "");
  }

  std::string at(const std::string& rel) const { return workdir_ + "/" + rel; }
  void put(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }

  testing::ServiceStandIn& service_ = testing::ServiceStandIn::instance();
  // What the run reads its settings from: the stand-in as the service, no key, the rest defaults.
  Settings settings_;
  // The run's clock (the real one unless a test sets it) and its sleeper, which records each wait
  // in waits_ and returns at once.
  Seams seams_;
  std::string workdir_;
  std::vector<uint64_t> waits_;
  testing::CapturedStderr err_;
  testing::RowsNotRun not_run_;  // the rows of the case this machine did not run

 private:
  PlaceWalksAtTheCeiling place_walks_;
  char old_cwd_[4096] = {};
  std::optional<testing::ScopedEnv> home_;
  std::optional<testing::ScopedEnv> xdg_;
};

}  // namespace vmr::agent
