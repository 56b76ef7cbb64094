// Test fixture of the local tools: a fresh working directory per case and a call helper; the
// confinements a shell row runs under, and a skip at the end that names the rows this machine did
// not run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agents/agent/local_tools.hpp"
#include "agents/agent/sandbox_machine_fixture.hpp"
#include "support/rows_not_run.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::agent {

class LocalToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = local_tool_context(Settings(), testing::make_temp_dir());
    ASSERT_TRUE(ctx) << error_name(ctx.error());
    ctx_ = std::move(*ctx);
    ctx_.confinement = ShellConfinement::Unconfined;
    ctx_.policy = {{"api.openai.com"}, "deploy.velmor.example", "https://velmor.example"};
  }
  void TearDown() override {
    if (!not_run_.empty()) GTEST_SKIP() << not_run_.reason();
  }

  // The confinements a shell row runs under: unconfined, and the sandbox where this machine runs
  // it (sandbox_not_run_here); a sandboxed row not run is recorded as such.
  std::vector<ShellConfinement> confinements() {
    std::vector<ShellConfinement> modes = {ShellConfinement::Unconfined};
    if (const auto why = sandbox_not_run_here()) {
      not_run_.add("sandboxed", *why);
    } else {
      modes.push_back(ShellConfinement::Sandbox);
    }
    return modes;
  }

  ToolResult call(std::string_view name, const Json& args) const {
    return agent_exec_tool(name, args.dump(), ctx_);
  }

  // A new record of the secrets, for a case that changed them (HOME, a key file) after SetUp.
  void retake_secrets() { ctx_.secrets = std::make_shared<const SecretFiles>(); }

  std::string at(const std::string& rel) const { return ctx_.workdir + "/" + rel; }

  void put(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }

  std::string contents(const std::string& rel) const { return testing::read_file(at(rel)); }

  PlaceWalksAtTheCeiling place_walks_;
  LocalToolContext ctx_;
  testing::RowsNotRun not_run_;  // the rows of the case this machine did not run
};

}  // namespace vmr::agent
