// The scripted curl (tests/support/fake_curl/curl) for tests of what reaches curl: each of its
// runs records its arguments and standard input in a folder and then runs the next step of a
// script kept there (print a reply, exit with a status, hang, ...). It finds the folder through a
// `curl` of the object's own that names it, since a child started during an agent's task gets no
// variable of the tests' (FAKE_CURL_DIR names it too, for a child told to use it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace vmr::testing {

class FakeCurlScript {
 public:
  // A fresh folder, named by FAKE_CURL_DIR while this object lives.
  FakeCurlScript();

  // A new empty folder, for the next case of a table; path() finds the fake curl of this folder.
  void fresh();
  // Shell fragments run by the fake curl on its 1st, 2nd, ... run. A step sees the folder as
  // $dir and its run's number as $n.
  void script(const std::vector<std::string>& steps) const;
  // A file of the folder, empty when there is none: "argsN" (the Nth run's arguments after
  // argv[0], each followed by a NUL byte), "stdinN" (its standard input), "count" (runs so far),
  // or whatever a step wrote.
  std::string file(const std::string& name) const;
  const std::string& dir() const { return dir_; }

  // The value of PATH that finds this object's fake curl first.
  std::string path() const;

 private:
  std::string dir_;
  std::string bin_;  // holds the `curl` that runs the fake curl with dir_
  std::optional<ScopedEnv> env_;
};

}  // namespace vmr::testing
