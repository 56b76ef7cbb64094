/*
 * Finds the list words nearest to a mistyped one and prints them as a suggestion. Subcommand rows
 * are first flattened into words, nearest_words keeps those at the least edit distance within
 * max_slip, and quoted_choices joins the resulting full commands into one line.
 */
#include "core/suggest.hpp"

#include <algorithm>

#include "core/output.hpp"
#include "core/strings.hpp"

namespace vmr {

size_t edit_distance(std::string_view a, std::string_view b) {
  const auto same = [](char x, char y) { return ascii_lower(x) == ascii_lower(y); };
  // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`; row 0 and
  // column 0 stand for an empty prefix, which costs one edit per byte.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one edit: for "lsit" and "list", d[3][3] becomes d[1][1] +
      // 1 = 1, where substitutions alone would cost 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

size_t max_slip(std::string_view word) { return word.size() <= 3 ? 1 : 2; }

std::vector<std::string_view> nearest_words(std::string_view typed,
                                            std::span<const std::string_view> candidates) {
  std::vector<std::string_view> nearest;
  size_t best = SIZE_MAX;
  for (std::string_view w : candidates) {
    // Lengths that differ by more than a slip cannot be one; this also bounds the table's size.
    if (w.size() > typed.size() + 2 || typed.size() > w.size() + 2) continue;
    const size_t d = edit_distance(typed, w);
    // The allowance comes from the candidate, not from the typed word: "xy" is two edits from
    // "rm", whose limit is 1, so it is dropped.
    if (d > max_slip(w) || d > best) continue;
    // A strictly nearer word discards the farther ones found so far; a tie keeps them and joins
    // the list.
    if (d < best) nearest.clear();
    best = d;
    if (std::ranges::find(nearest, w) == nearest.end()) nearest.push_back(w);
  }
  return nearest;
}

std::string quoted_choices(const std::vector<std::string>& choices) {
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += "'" + choices[i] + "'";
  }
  return text;
}

std::vector<std::string_view> subcommand_words(std::span<const Subcommand> rows) {
  std::vector<std::string_view> words;
  for (const Subcommand& row : rows) {
    for (std::string_view w : row.words) {
      if (!w.empty() && !w.starts_with('-')) words.push_back(w);
    }
  }
  return words;
}

void print_subcommand_suggestion(std::string_view command, std::string_view typed,
                                 std::span<const std::string_view> words) {
  // A word spelled right was refused for what follows it ("config network" without its value):
  // no slip to point at.
  if (std::ranges::find(words, typed) != words.end()) return;
  std::vector<std::string> meant;
  for (std::string_view w : nearest_words(typed, words)) {
    meant.push_back("vmr " + std::string(command) + " " + std::string(w));
  }
  if (!meant.empty()) eprint("Did you mean {}?\n", quoted_choices(meant));
}

void print_subcommand_suggestion(std::string_view command, std::string_view typed,
                                 std::span<const Subcommand> rows) {
  // As a vector of words this converts to the other overload's span, so the call below does not
  // recurse.
  const std::vector<std::string_view> words = subcommand_words(rows);
  print_subcommand_suggestion(command, typed, words);
}

}  // namespace vmr
