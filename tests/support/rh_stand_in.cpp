#include "support/rh_stand_in.hpp"

#include <nlohmann/json.hpp>

namespace vmr::testing {

void rh_forward_to(ServiceStandIn& stand_in, const std::string& upstream) {
  stand_in.admin("POST", "/admin/rh", nlohmann::json{{"upstream", upstream}}.dump());
}

void rh_faults(ServiceStandIn& stand_in, std::span<const RhFault> faults) {
  nlohmann::json list = nlohmann::json::array();
  for (const RhFault& f : faults) {
    list.push_back({{"rpcMethod", f.rpc_method},
                    {"count", f.count},
                    {"status", f.status},
                    {"body", f.body},
                    {"drop", f.drop},
                    {"forward", f.forward},
                    {"pass", f.pass},
                    {"whenNull", f.when_null}});
  }
  stand_in.admin("POST", "/admin/rh", nlohmann::json{{"faults", list}}.dump());
}

void rh_launch_list(ServiceStandIn& stand_in, const std::string& launches_json) {
  // Passed on as written: the order of the members is part of what a test sets.
  stand_in.admin("POST", "/admin/rh", "{\"launches\":" + launches_json + "}");
}

}  // namespace vmr::testing
