// The board tests' fixture: the service stand-in as the product's service and its relay over TLS.
#pragma once

#include <cstdint>

#include "core/settings.hpp"
#include "social/chan/relay_read.hpp"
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

// Relay reads and publishes wait `ms` for the reply (counted from the request sent) while it lives,
// instead of their own bound.
class RelayWait {
 public:
  explicit RelayWait(uint64_t ms) { set_relay_wait_for_testing(ms); }
  ~RelayWait() { set_relay_wait_for_testing(std::nullopt); }
  RelayWait(const RelayWait&) = delete;
  RelayWait& operator=(const RelayWait&) = delete;
};

}  // namespace vmr::testing
