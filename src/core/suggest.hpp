// What a mistyped command word was probably meant as: the nearest words of a list within a
// typist's slip, compared without letter case, and the "Did you mean" line that names them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace vmr {

// The number of single-byte insertions, deletions, substitutions and swaps of two neighbours that
// turn `a` into `b` (optimal string alignment). Letter case is no slip: "POOL" is "pool".
size_t edit_distance(std::string_view a, std::string_view b);

// How far a typed word may be from `word` to count as a slip of it. Words of three bytes or fewer
// allow one edit: two would turn ordinary words into commands ("a list" into "rh list").
size_t max_slip(std::string_view word);

// The words of `candidates` within a slip of `typed` at the least distance found, in list order,
// each once.
std::vector<std::string_view> nearest_words(std::string_view typed,
                                            std::span<const std::string_view> candidates);

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string quoted_choices(const std::vector<std::string>& choices);

// The words that select a subcommand of `rows`; option-like words ("--last") are left out.
std::vector<std::string_view> subcommand_words(std::span<const Subcommand> rows);

// Prints "Did you mean 'vmr <command> <word>'?\n" naming every subcommand word of `words` nearest
// to `typed`; prints nothing when none is within a slip of it, or when `typed` is one of `words`
// (the word was right; what followed it was not).
void print_subcommand_suggestion(std::string_view command, std::string_view typed,
                                 std::span<const std::string_view> words);
void print_subcommand_suggestion(std::string_view command, std::string_view typed,
                                 std::span<const Subcommand> rows);

}  // namespace vmr
