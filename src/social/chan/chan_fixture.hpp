// The board tests' fixture: the service stand-in as the product's service and its relay over TLS.
#pragma once

#include "core/settings.hpp"
#include "support/service_stand_in.hpp"

namespace vmr::testing {

// The service stand-in as the product's service and its relay over TLS, its certificate trusted
// (the settings a command is given).
struct StandInBoards {
  ServiceStandIn& service = ServiceStandIn::instance();
  Settings settings = Settings()
                          .set(Setting::ServiceUrl, service.url())
                          .set(Setting::RelayUrl, service.tls_relay_url())
                          .set(Setting::CaFile, service.ca_file());
};

}  // namespace vmr::testing
