// Handing a signed event to the product service's publish endpoint (the service base URL followed
// by "/vmrchan/publish"), which relays it. The callers judge and word the outcome themselves.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"

namespace vmr {

// How many bytes of curl's reason or of a refusal a message quotes.
inline constexpr size_t kPublishQuoteMax = 300;

struct PublishOutcome {
  // The service answered; `reply` holds its answer. Otherwise the request did not get through
  // (refused connection, time-out, ...) and `transport_error` holds curl's reason, maybe empty.
  bool delivered = false;
  HttpReply reply;
  std::string transport_error;
};

// POSTs the event JSON (Content-Type: application/json) through the shared curl routine, within
// 25 seconds. Errors: those of a curl that cannot run (FileNotFound when it is not installed, ...);
// a request that does not get through is an outcome, not an error.
Result<PublishOutcome> publish_event(const Settings& settings, std::string_view event_json);

// Whether the service did not take the event: an empty reply, one that holds `"error"` (with the
// quotes), or a status outside 200..299.
bool publish_refused(const HttpReply& reply);

// "vmrchan: publish transport failed: " + the first 300 bytes of `curl_said` (or "(curl said
// nothing)" when it is empty) + "\n", with control bytes replaced.
void print_publish_transport_failed(std::string_view curl_said);

}  // namespace vmr
