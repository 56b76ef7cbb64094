// The terms of a binary option as the program reads them from the create instruction: the
// comparison it makes, and which bytes of which oracle account it compares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vmr {

// The comparison codes, in the order the program numbers them.
enum class OptionCondition : uint8_t { Gt = 0, Lt = 1, Eq = 2, Gte = 3, Lte = 4 };

// The code of a condition word ("gt", "lt", "eq", "gte", "lte", exactly); nothing for any other.
std::optional<OptionCondition> option_condition_from_word(std::string_view word);

// How a condition is shown: "gt (>)", "lt (<)", "eq (=)", "gte (>=)", "lte (<=)".
std::string_view option_condition_text(OptionCondition condition);

// The oracle program's name by its index: 0 "Pyth", 1 "Switchboard", 2 "Velmor (self)",
// 3 "System Program". The program accepts any index; one it does not name is shown as "???".
std::string_view oracle_program_name(uint8_t index);

// Which bytes of the oracle account the program reads and from which kind of oracle.
struct OptionTerms {
  OptionCondition condition = OptionCondition::Gt;
  uint16_t oracle_offset = 208;  // where a Pyth price account keeps its price
  uint8_t oracle_length = 8;
  uint8_t oracle_program = 0;
};

}  // namespace vmr
