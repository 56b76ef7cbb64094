/*
 * Reads single members out of a parsed JSON tree and reports no errors. One lookup finds the
 * member, each reader then checks the kind it wants, and the readers with defaults build on the
 * optional ones. The object and array readers hand out references and pointers into the caller's
 * tree, so that tree must outlive them.
 */
#include "agents/ops/json_fields.hpp"

#include "core/json_util.hpp"

namespace vmr::ops {
namespace {

// The member, of any kind; none when `object` is no object or lacks it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> json_member_string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string json_string_or_default(const Json& object, std::string_view key,
                                   std::string_view fallback) {
  return json_member_string(object, key).value_or(std::string(fallback));
}

std::optional<double> json_member_number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

double json_number_or_zero(const Json& object, std::string_view key) {
  return json_member_number(object, key).value_or(0.0);
}

const Json& json_member_object(const Json& object, std::string_view key) {
  // Static, so that it can be returned by reference; calls that find no object share it.
  static const Json kEmpty = Json::object();
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? *value : kEmpty;
}

std::vector<const Json*> json_member_objects(const Json& object, std::string_view key) {
  std::vector<const Json*> objects;
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_array()) return objects;
  for (const Json& element : *value) {
    // Other kinds are skipped, so an index in the result need not be the place in the array: [{},
    // 7, {}] gives two pointers.
    if (element.is_object()) objects.push_back(&element);
  }
  return objects;
}

}  // namespace vmr::ops
