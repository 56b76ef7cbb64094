// The JSON tree's name for headers that only pass a tree by reference. The whole nlohmann/json
// header costs each file that includes it more compile time than most of the project's files take
// on their own; such headers leave it to the files that build or read trees (core/json_util.hpp).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vmr {

using Json = nlohmann::json;

}  // namespace vmr
