// What the pool transaction tools share around their own checks: the minimum and list arguments
// they read strictly.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// An optional minimum (of output, LP tokens, a withdrawn token): absent when the call does not
// name it; a non-negative JSON integer is its value. A negative value is refused with
// "<name> must be non-negative.", any other kind (text, a fraction) with "<name> must be a
// non-negative integer.", rather than read as 0, which would drop the protection asked for.
std::expected<std::optional<uint64_t>, std::string> read_tool_minimum(const Json* arguments,
                                                                      std::string_view name);

// A list argument: comma-separated text (items trimmed of spaces; empty items kept) or a JSON
// array (strings as they are, non-negative integers in decimal, anything else as its JSON text,
// which no item reader accepts).
struct ToolListArg {
  enum class Kind : uint8_t { Absent, WrongKind, Read };
  Kind kind = Kind::Absent;
  std::vector<std::string> items;
};
ToolListArg read_tool_list_arg(const Json* arguments, std::string_view name);

}  // namespace vmr::mcp
