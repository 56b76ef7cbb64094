/*
 * Reads optional tool arguments so that one not given, one of an unusable kind and one holding a
 * value stay three different results for the caller.
 */
#include "mcp/tools_pool_send.hpp"

#include "pool/args.hpp"

namespace vmr::mcp {

std::expected<std::optional<uint64_t>, std::string> read_tool_minimum(const Json* arguments,
                                                                      std::string_view name) {
  if (arguments == nullptr || !arguments->is_object() || !arguments->contains(name)) {
    return std::nullopt;
  }
  auto value = get_mcp_int_arg(arguments, name);
  // The key is known to be present here, so an unreadable value such as "900" or 1.5 is an error
  // and not an absence.
  if (!value) return std::unexpected(std::string(name) + " must be a non-negative integer.");
  if (*value < 0) return std::unexpected(std::string(name) + " must be non-negative.");
  return static_cast<uint64_t>(*value);
}

ToolListArg read_tool_list_arg(const Json* arguments, std::string_view name) {
  ToolListArg list;
  if (arguments == nullptr || !arguments->is_object()) return list;
  auto it = arguments->find(name);
  if (it == arguments->end()) return list;
  if (it->is_string()) {
    list.kind = ToolListArg::Kind::Read;
    for (std::string_view item : split_comma_list(it->get_ref<const std::string&>())) {
      list.items.emplace_back(item);
    }
    return list;
  }
  if (!it->is_array()) {
    list.kind = ToolListArg::Kind::WrongKind;
    return list;
  }
  list.kind = ToolListArg::Kind::Read;
  // The array [7, -7, true] yields the items "7", "-7" and "true": the last two fall through to
  // their JSON text.
  for (const Json& item : *it) {
    if (item.is_string()) {
      list.items.push_back(item.get<std::string>());
    } else if (item.is_number_unsigned()) {
      list.items.push_back(std::to_string(item.get<uint64_t>()));
    } else {
      list.items.push_back(item.dump());
    }
  }
  return list;
}

}  // namespace vmr::mcp
