// The board tests' fixture: the service stand-in as the product's service and its relay over TLS.
#pragma once

#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"

namespace vmr::testing {

// The service stand-in as the product's service and its relay over TLS, trusted, for the life of
// the object.
struct StandInBoards {
  ServiceStandIn& service = ServiceStandIn::instance();
  ScopedEnv service_url{"VELMOR_SERVICE_URL", service.url()};
  ScopedEnv relay_url{"VELMOR_RELAY_URL", service.tls_relay_url()};
  ScopedEnv ca_file{"VELMOR_CA_FILE", service.ca_file()};
};

}  // namespace vmr::testing
