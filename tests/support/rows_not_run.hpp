// The rows of a table that a test does not run on this machine, each with why. A row left out of
// a table is a test nobody sees missing: the test ends in a skip that names every row it did not
// run (scripts/check-skips.sh lists it, and fails it unless each reason is the machine's).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmr::testing {

class RowsNotRun {
 public:
  // `row` was not run; `why` starts with "machine: " when this machine lacks what it needs. A row
  // told again is kept once.
  void add(std::string_view row, std::string_view why) {
    for (const auto& [r, w] : rows_) {
      if (r == row && w == why) return;
    }
    rows_.emplace_back(row, why);
  }
  bool empty() const { return rows_.empty(); }
  // The skip's reason: each reason once, in the order given, with the rows it kept from running,
  // "<why> (not run: <row>, <row>); <why> (not run: <row>)".
  std::string reason() const {
    std::string out;
    std::vector<bool> told(rows_.size(), false);
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (told[i]) continue;
      if (!out.empty()) out += "; ";
      out += rows_[i].second + " (not run: ";
      for (size_t j = i; j < rows_.size(); ++j) {
        if (told[j] || rows_[j].second != rows_[i].second) continue;
        if (j != i) out += ", ";
        out += rows_[j].first;
        told[j] = true;
      }
      out += ")";
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;  // the row, why
};

}  // namespace vmr::testing
