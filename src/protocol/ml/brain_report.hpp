// The report of `vmr ml log`: what the brain account holds, read straight from its bytes so that a
// short or foreign account still shows what it has.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vmr {

// Q-table rows shown at most.
inline constexpr size_t kMlReportMaxRows = 10;

// Prints the lines from "Account Size: " to the end of the report for an account of `lamports`
// holding `data`: its size and lamports; then "Account too small for ML brain" (7 bytes or
// fewer), a warning for another magic than "MLBRAIN!", or the fields that the data is long enough
// to hold (the header from 104 bytes, the reward weights from 174, the Q-table from 1192).
void print_ml_brain_state(std::span<const uint8_t> data, uint64_t lamports);

// The Q-table part, for an account of at least 1192 bytes: for each state in order, the largest
// Q-value of its row (signed; the lowest action code among equal values) and that action's
// name, unless the value is 0 or 50 (untrained); at most kMlReportMaxRows rows, or the line
// saying that nothing has been learned yet.
std::string format_ml_best_actions(std::span<const uint8_t> data);

}  // namespace vmr
