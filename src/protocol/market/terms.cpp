/*
 * Translates option terms between command words, program codes and display text. Both tables are
 * indexed by code, so their row order is part of the protocol.
 */
#include "protocol/market/terms.hpp"

#include <array>

namespace vmr {
namespace {

struct ConditionRow {
  std::string_view word;
  std::string_view text;
};

// Indexed by the condition's code.
constexpr std::array<ConditionRow, 5> kConditions = {{
    {"gt", "gt (>)"},
    {"lt", "lt (<)"},
    {"eq", "eq (=)"},
    {"gte", "gte (>=)"},
    {"lte", "lte (<=)"},
}};

constexpr std::array<std::string_view, 4> kOraclePrograms = {"Pyth", "Switchboard", "Velmor (self)",
                                                             "System Program"};

}  // namespace

std::optional<OptionCondition> option_condition_from_word(std::string_view word) {
  for (size_t code = 0; code < kConditions.size(); ++code) {
    // The row index is the code: "gte" matches at 3, which is OptionCondition::Gte.
    if (kConditions[code].word == word) return static_cast<OptionCondition>(code);
  }
  return std::nullopt;
}

std::string_view option_condition_text(OptionCondition condition) {
  const auto code = static_cast<size_t>(condition);
  // An enum value cast from a raw byte can lie past 4, so the index is checked first.
  return code < kConditions.size() ? kConditions[code].text : "???";
}

std::string_view oracle_program_name(uint8_t index) {
  return index < kOraclePrograms.size() ? kOraclePrograms[index] : "???";
}

}  // namespace vmr
