// `vmr rh launches` (`list`): the product service's list of live launchpad coins.
#include "core/curl_request.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

constexpr uint32_t kFeedTimeoutMs = 15000;

// The index just past the end of the string whose opening quote is at `i` (or the text's end).
size_t skip_string(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The index just past the "}" that closes the object opening at `i` (or the text's end).
size_t skip_object(std::string_view text, size_t i) {
  int depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return text.size();
}

std::string field(std::string_view entry, std::string_view key, size_t max_bytes,
                  std::string_view absent) {
  auto value = json_find_value(entry, key);
  if (!value) return std::string(absent);
  return sanitize_outside_line(value->substr(0, max_bytes));
}

std::string status_text(std::string_view entry) {
  auto status = json_find_value(entry, "status");
  if (!status) return "?";
  if (*status == "0") return "active";
  if (*status == "1") return "completed";
  if (*status == "2") return "graduated";
  if (*status == "3") return "expired";
  return sanitize_outside_line(*status);
}

}  // namespace

CommandResult rh_launches(const Context& ctx, Args) {
  const CurlRequest request =
      curl_get_for(ctx.settings(), ctx.settings().value(Setting::RhLaunchesUrl), kFeedTimeoutMs);
  std::string curl_said;
  auto reply = curl_request(request, &curl_said);
  if (!reply) {
    stderr_write("failed to fetch launches feed.\n");
    // The last line says why: curl's own reason.
    if (!curl_said.empty()) stderr_write(sanitize_outside_line(first_line(curl_said)) + "\n");
    return fail(Error::RpcFailed);
  }
  const std::string_view body = reply->body;
  const auto launches = json_find_value(body, "launches");
  if (!launches) {
    eprint("unexpected feed (no launches[]):\n{}\n", sanitize_outside_line(body.substr(0, 300)));
    if (reply->status < 200 || reply->status > 299) {
      eprint("the launches feed answered HTTP {}\n", reply->status);
    }
    // An error page or an empty reply is no list of launches.
    return fail(Error::RpcFailed);
  }

  eprint("{:<10} {:<8} {:>7}  {:<10} {}\n{}\n", "NAME", "SYMBOL", "PROG%", "STATUS", "VPID",
         std::string(78, '-'));
  size_t count = 0;
  const std::string_view list = *launches;
  for (size_t i = list.starts_with("[") ? 1 : 0; i < list.size();) {
    if (list[i] == '"') {
      i = skip_string(list, i);
      continue;
    }
    if (list[i] != '{') {
      ++i;
      continue;
    }
    const size_t end = skip_object(list, i);
    const std::string_view entry = list.substr(i, end - i);
    i = end;
    ++count;
    eprint("{:<10} {:<8} {:>6}%  {:<10} {}\n", field(entry, "name", 10, "?"),
           field(entry, "symbol", 8, "?"), field(entry, "progressPct", SIZE_MAX, "0"),
           status_text(entry), field(entry, "vpId", SIZE_MAX, "?"));
  }
  eprint("\n{} coin(s). Trade: vmr rh buy <vpId> <usdg>  |  info: vmr rh info <vpId>\n", count);
  return {};
}

}  // namespace vmr::evm
