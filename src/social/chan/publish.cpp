#include "social/chan/publish.hpp"

#include "core/curl_request.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"

namespace vmr {

Result<PublishOutcome> publish_event(const Settings& settings, std::string_view event_json) {
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = settings.service_address("/vmrchan/publish");
  request.headers = {"Content-Type: application/json"};
  request.body = std::string(event_json);
  request.total_timeout_ms = 25000;
  request.max_reply = 64 * 1024;

  PublishOutcome outcome;
  auto reply = curl_request(request, &outcome.transport_error);
  if (reply) {
    outcome.delivered = true;
    outcome.reply = std::move(*reply);
    return outcome;
  }
  // Anything curl ran into on the way (no connection, a time-out, an endless reply) is a failed
  // transport; the rest means curl could not run at all.
  if (reply.error() == Error::CurlFailed || reply.error() == Error::StdoutStreamTooLong) {
    return outcome;
  }
  return fail(reply.error());
}

bool publish_refused(const HttpReply& reply) {
  return reply.body.empty() || reply.body.find("\"error\"") != std::string::npos ||
         reply.status < 200 || reply.status > 299;
}

void print_publish_transport_failed(std::string_view curl_said) {
  const std::string said = curl_said.empty()
                               ? std::string("(curl said nothing)")
                               : sanitize_outside_line(curl_said.substr(0, kPublishQuoteMax));
  stderr_write("vmrchan: publish transport failed: " + said + "\n");
}

}  // namespace vmr
