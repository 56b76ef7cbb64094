/*
 * Keeps a `curl` wrapper in one folder for the object's life and points it at a data folder that
 * fresh() replaces, so a PATH value taken once stays right from case to case.
 */
#include "support/fake_curl_script.hpp"

#include <cstdlib>
#include <fstream>

#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

FakeCurlScript::FakeCurlScript() : bin_(make_temp_dir()) { fresh(); }

void FakeCurlScript::fresh() {
  dir_ = make_temp_dir();
  // emplace destroys the previous ScopedEnv before it builds the new one.
  env_.emplace("FAKE_CURL_DIR", dir_);
  write_script(bin_ + "/curl", "FAKE_CURL_DIR='" + dir_ + "' exec '" + VMR_SOURCE_DIR +
                                   "/tests/support/fake_curl/curl' \"$@\"\n");
}

void FakeCurlScript::script(const std::vector<std::string>& steps) const {
  for (size_t i = 0; i < steps.size(); ++i) {
    std::ofstream(dir_ + "/step" + std::to_string(i + 1)) << steps[i] << "\n";
  }
}

std::string FakeCurlScript::file(const std::string& name) const {
  return read_file(dir_ + "/" + name);
}

std::string FakeCurlScript::path() const {
  const char* path = std::getenv("PATH");
  return bin_ + ":" + (path ? path : "");
}

}  // namespace vmr::testing
