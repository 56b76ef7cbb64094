// The service stand-in's EVM launchpad routes (tests/service/README.md, "EVM launchpad"): /rh
// forwarded to a chain, faults scripted per JSON-RPC method, and the launch list. Everything set
// here is cleared by the stand-in's reset at each test case's first use of it.
#pragma once

#include <span>
#include <string>

#include "support/service_stand_in.hpp"

namespace vmr::testing {

// What /rh answers to the next `count` requests of one JSON-RPC method instead of the chain.
struct RhFault {
  std::string rpc_method;  // "eth_sendRawTransaction", ...
  int count = 1;
  int status = 200;
  std::string body;
  bool drop = false;     // close the connection without a reply
  bool forward = false;  // pass the request on to the chain first (the reply is still the fault's)
  bool pass = false;     // answered by the chain as usual: lets requests through between faults
  bool when_null = false;  // only where the chain's result is null; else the chain's reply passes
};
// In a fault's body, this stands for the request's first parameter (a receipt's hash).
inline constexpr char kRhParam0[] = "$param0";

// Forwards /rh to the JSON-RPC server at `upstream` ("http://127.0.0.1:<port>").
void rh_forward_to(ServiceStandIn& stand_in, const std::string& upstream);
// Adds faults after those already set.
void rh_faults(ServiceStandIn& stand_in, std::span<const RhFault> faults);
// GET /rh/velmor/launches answers {"launches": <launches_json>}, its members in the order given.
void rh_launch_list(ServiceStandIn& stand_in, const std::string& launches_json);

}  // namespace vmr::testing
