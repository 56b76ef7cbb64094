// Tolerant readers of the members of the service's agent fleet reply, over the parsed JSON tree:
// members in any order, white space anywhere, escapes decoded. A member that is missing, null or
// of another kind reads as none and the caller's default applies; no shape of a reply is an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace vmr::ops {

// The member `key` of `object` when `object` is an object and the member a string.
std::optional<std::string> json_member_string(const Json& object, std::string_view key);

// json_member_string, else `fallback`.
std::string json_string_or_default(const Json& object, std::string_view key,
                                   std::string_view fallback);

// The member `key` when it is a number (an integer or not); none for null, a boolean, a string.
std::optional<double> json_member_number(const Json& object, std::string_view key);

// json_member_number or 0.
double json_number_or_zero(const Json& object, std::string_view key);

// The member `key` when it is an object; an empty object otherwise, so that every field read
// from it takes its default.
const Json& json_member_object(const Json& object, std::string_view key);

// The elements of the member `key` that are objects, in order, when the member is an array;
// empty otherwise.
std::vector<const Json*> json_member_objects(const Json& object, std::string_view key);

}  // namespace vmr::ops
