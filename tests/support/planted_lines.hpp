// Checks of output that shows a peer's text: text planted after a line break in a field of one
// line (a subject, a name, a row's cell, an error's line) must stay inside that field's line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace vmr::testing {

// Whether `line` begins with one of `forms`; an empty line always does.
inline bool begins_with_a_form(std::string_view line, std::span<const std::string_view> forms) {
  return line.empty() || std::any_of(forms.begin(), forms.end(),
                                     [&](std::string_view f) { return line.starts_with(f); });
}

// Checks that every line of `output` begins with one of `forms`, the beginnings of the lines the
// command prints, and that every line holding `marker` (a piece of the planted text) holds it
// after the field's `head` and the "?" that shows the break: the planted text shows only escaped,
// inside its field's line.
inline void expect_planted_text_on_its_line(const std::string& output,
                                            std::span<const std::string_view> forms,
                                            std::string_view head, std::string_view marker) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(begins_with_a_form(line, forms)) << "a line the command does not print: " << line;
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    const size_t escaped = line.find(std::string(head) + "?");
    EXPECT_TRUE(escaped != std::string::npos && escaped < at)
        << "planted text outside its field: " << line;
  }
}

}  // namespace vmr::testing
