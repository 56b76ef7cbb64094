#include "agents/agent/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "agents/agent/api_key.hpp"
#include "agents/agent/mcp_client.hpp"
#include "agents/agent/router_loop.hpp"
#include "core/curl_request.hpp"
#include "core/mirelta_endpoints.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/suggest.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kRegistryToolsList =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})";

// Outside text quoted in a DEGRADED line is cut to this many bytes.
constexpr size_t kQuotedMax = 44;

std::string registry_document_url(const Settings& settings) {
  return settings.mirelta_address(kMireltaRegistryPath);
}

// A JSON value's kind as a DEGRADED line says it.
std::string_view kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "text";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// Why an element of the registry's list is no entry; none when it is one.
std::optional<std::string> element_fault(const Json& element) {
  if (!element.is_object()) return fmt::format("it is {}, not an object", kind_of(element));
  for (std::string_view member : {"programId", "name"}) {
    auto it = element.find(member);
    if (it == element.end()) return fmt::format("it has no {}", member);
    if (!it->is_string()) return fmt::format("its {} is {}", member, kind_of(*it));
    // An agent without an id has no address, and one without a name cannot be asked for.
    if (it->get_ref<const std::string&>().empty()) return fmt::format("its {} is empty", member);
  }
  // The id becomes the last segment of the agent's MCP address: a '/', '?', '#', '%' or a dot
  // segment would send the run's requests elsewhere on the service.
  const std::string& id = element.find("programId")->get_ref<const std::string&>();
  const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '.' || c == '~';
  });
  if (!plain || id == "." || id == "..") {
    return std::string("its programId holds more than letters, digits and - _ . ~");
  }
  return std::nullopt;
}

// A programId as the views show it: whole when an address could be that long, else its start and
// end, made safe to show.
std::string shown_program_id(std::string_view id) {
  if (id.size() <= kRegistryProgramIdShown) return sanitize_outside_line(id);
  return sanitize_outside_line(std::string(utf8_prefix(id, 6)) + ".." +
                               std::string(id.substr(id.size() - 4)));
}

// An element that is no entry as its DEGRADED line names it: its number and, when it has one as
// text, its programId or else its name.
std::string unreadable_element(const Json& element, size_t number, std::string_view fault) {
  std::string named = fmt::format("entry {}", number);
  for (std::string_view member : {"programId", "name"}) {
    const std::string_view text = json_object_string_field(element, member);
    if (!text.empty()) {
      named +=
          fmt::format(" ({} \"{}\")", member, sanitize_outside_line(utf8_prefix(text, kQuotedMax)));
      break;
    }
  }
  return fmt::format("{} does not read: {}", named, fault);
}

// The registry's entries; after printing why it could not be fetched or read, the failure: the
// transport's error or HttpError, BadResponseShape for a reply that is not the registry's shape.
Result<RegistryDocument> registry_fetch(const Settings& settings) {
  const std::string url = registry_document_url(settings);
  CurlRequest request = curl_request_for(settings);
  request.method = "GET";
  request.url = url;
  request.connect_timeout_ms = kRegistryFetchTimeoutMs;
  request.total_timeout_ms = kRegistryFetchTimeoutMs;
  request.max_reply = kRegistryReplyCap + 16;
  auto reply = curl_request(request);
  if (!reply && reply.error() == Error::StdoutStreamTooLong) {
    eprint("vmr agent registry: the reply of {} was too large (over {} bytes)\n",
           sanitize_outside_text(redact_url(url)), kRegistryReplyCap);
    return fail(Error::BadResponse);
  }
  const Error failed = reply ? Error::HttpError : reply.error();
  if (!reply || reply->status < 200 || reply->status > 299) {
    eprint("vmr agent registry: could not reach {} ({})\n", sanitize_outside_text(redact_url(url)),
           error_name(failed));
    return fail(failed);
  }
  auto document = read_registry_document(reply->body);
  if (!document) {
    eprint("vmr agent registry: {}\n", document.error());
    return fail(Error::BadResponseShape);
  }
  return std::move(*document);
}

// Names each entry that did not read in a DEGRADED line: BadResponseShape when there was one.
Result<void> report_unreadable(const RegistryDocument& document) {
  if (document.unreadable == 0) return {};
  for (const std::string& entry : document.unreadable_named) {
    eprint("DEGRADED — registry {} (exit 2).\n", entry);
  }
  if (document.unreadable > document.unreadable_named.size()) {
    eprint("DEGRADED — {} more registry entries do not read (exit 2).\n",
           document.unreadable - document.unreadable_named.size());
  }
  return fail(Error::BadResponseShape);
}

// Names in a DEGRADED line each name that more than one entry has (only `name` when given), with
// the entries' numbers: BadResponseShape when there was one.
Result<void> report_shared_names(const RegistryDocument& document,
                                 std::optional<std::string_view> name = std::nullopt) {
  bool shared = false;
  for (size_t i = 0; i < document.entries.size(); ++i) {
    const std::string& first = document.entries[i].name;
    if (name && first != *name) continue;
    std::vector<size_t> numbers;
    for (size_t j = 0; j < document.entries.size(); ++j) {
      if (document.entries[j].name != first) continue;
      // Named once, at the first entry of the name.
      if (j < i) break;
      numbers.push_back(document.entries[j].number);
    }
    if (numbers.size() < 2) continue;
    std::string listed;
    for (size_t k = 0; k < numbers.size(); ++k) {
      listed += k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ";
      listed += std::to_string(numbers[k]);
    }
    eprint("DEGRADED — registry entries {} share the name \"{}\" (exit 2).\n", listed,
           sanitize_outside_line(utf8_prefix(first, kQuotedMax)));
    shared = true;
  }
  if (shared) return fail(Error::BadResponseShape);
  return {};
}

// What is wrong with the registry as a whole, each in a DEGRADED line: BadResponseShape when
// anything is.
Result<void> report_degraded(const RegistryDocument& document) {
  const bool unreadable = !report_unreadable(document);
  const bool shared = !report_shared_names(document);
  if (unreadable || shared) return fail(Error::BadResponseShape);
  return {};
}

// The number of tools the agent lists over MCP (no key is sent); 0 when it does not answer with
// a 2xx status and a JSON-RPC result holding a tools array.
size_t registry_probe(const Settings& settings, std::string_view program_id) {
  std::string url;
  if (!format_registry_mcp_url(settings, url, program_id)) return 0;
  auto reply = mcp_exchange(settings, std::nullopt, url, kRegistryToolsList,
                            kRegistryProbeTimeoutMs, kRegistryReplyCap);
  if (!reply || reply->status < 200 || reply->status > 299) return 0;
  auto message = json_parse(reply->body);
  if (!message || !message->is_object()) return 0;
  auto result = message->find("result");
  if (result == message->end() || !result->is_object()) return 0;
  auto tools = result->find("tools");
  if (tools == result->end() || !tools->is_array()) return 0;
  return tools->size();
}

std::string agents_header(size_t count) {
  return fmt::format("Velmor AI Router · mirelta AEA registry — {} agent{}\n\n", count,
                     count == 1 ? "" : "s");
}

// Lists the agents, probing each when `probe`; the number that answered.
size_t registry_print_agents(const Settings& settings, const RegistryDocument& registry,
                             bool probe) {
  stderr_write(agents_header(registry.elements));
  size_t responding = 0;
  for (const RegistryEntry& agent : registry.entries) {
    const std::string name = registry_shown_name(agent.name);
    const std::string program_id = shown_program_id(agent.program_id);
    if (!probe) {
      eprint("  {:<22} {}\n", name, program_id);
      continue;
    }
    const size_t tools = registry_probe(settings, agent.program_id);
    if (tools > 0) ++responding;
    eprint("  {:<22} {:<44} {} tools{}\n", name, program_id, tools,
           tools == 0 ? "  (no MCP response)" : "");
  }
  if (probe) {
    eprint("\n{}/{} agents responding on MCP.\n", responding, registry.elements);
  }
  return responding;
}

CommandResult registry_list(const Context& ctx, Args words) {
  auto registry = registry_fetch(ctx.settings());
  if (!registry) return fail(registry.error());
  registry_print_agents(ctx.settings(), *registry, !words.empty() && words[0] == "--tools");
  if (auto whole = report_degraded(*registry); !whole) return whole;
  stderr_write("\nRun a task with one:  vmr agent registry run <name> \"the task\"\n");
  return {};
}

CommandResult registry_daily(const Context& ctx, Args) {
  // A scheduler must not read an unreachable registry as a healthy one.
  auto registry = registry_fetch(ctx.settings());
  if (!registry) return fail(registry.error());
  const size_t responding = registry_print_agents(ctx.settings(), *registry, true);
  if (auto whole = report_degraded(*registry); !whole) return whole;
  if (responding < registry->elements) {
    print_degraded_notice(registry->elements - responding);
    return fail(Error::CommandFailed);
  }
  eprint("OK — all {} agents healthy.\n", registry->elements);
  return {};
}

CommandResult registry_run(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write("usage: vmr agent registry run <name> \"the task\"\n");
    return fail(Error::MissingArgument);
  }
  auto registry = registry_fetch(ctx.settings());
  if (!registry) return fail(registry.error());
  // An entry left out could be the one asked for, or stand before a namesake that would be taken
  // in its place.
  if (auto whole = report_unreadable(*registry); !whole) return whole;
  const std::string_view wanted = words[0];
  // A name is asked for, never an id: an entry named like another's id must not stand for it.
  if (auto one = report_shared_names(*registry, wanted); !one) return one;
  const RegistryEntry* chosen = nullptr;
  for (const RegistryEntry& agent : registry->entries) {
    if (agent.name == wanted) {
      chosen = &agent;
      break;
    }
  }
  if (chosen == nullptr) {
    eprint("vmr agent registry: no agent named '{}'. Try `vmr agent registry list`.\n",
           shown_word(wanted));
    return fail(Error::AgentNotFound);
  }
  std::string url;
  if (!format_registry_mcp_url(ctx.settings(), url, chosen->program_id)) {
    eprint(
        "DEGRADED — registry entry '{}' does not read: its programId makes an MCP address over {} "
        "bytes (exit 2).\n",
        registry_shown_name(chosen->name), kRegistryMcpUrlCap);
    return fail(Error::BadResponseShape);
  }
  std::string task;
  for (size_t i = 1; i < words.size(); ++i) {
    if (i > 1) task += ' ';
    task += words[i];
  }
  auto key = agent_require_key(ctx, std::nullopt);
  if (!key) return fail(key.error());
  const std::string prompt = "You have the MCP tools of the '" + chosen->name +
                             "' agent (from the Velmor/mirelta AEA registry) available — use them "
                             "where they help. Task: " +
                             task;
  // The run says why it failed; a registry run has no check and no review after it. Its
  // progress lines name the agent as the listing does.
  if (agent_run(ctx, *key, prompt, std::nullopt, true, false, false, url,
                utf8_prefix(chosen->name, kRegistryNameShown)) != 0) {
    return fail(Error::CommandFailed);
  }
  return {};
}

// clang-format off
constexpr std::array<Subcommand, 3> kRegistryRows = {{
    {.words = {"list"},
     .handler = registry_list,
     .usage = "  vmr agent registry list [--tools]      list registered AEAs (--tools: probe each over MCP)\n"},
    {.words = {"run"},
     .handler = registry_run,
     .usage = "  vmr agent registry run <name> \"task\"   run a coding task with that AEA's MCP tools available\n"},
    {.words = {"daily"},
     .handler = registry_daily,
     .usage = "  vmr agent registry daily               pull the registry + health-check each AEA (for a cron)\n"},
}};
// clang-format on

constexpr std::string_view kRegistryUsageHead =
    "vmr agent registry — use the mirelta AEA agent registry\n"
    "\n";

}  // namespace

std::expected<RegistryDocument, std::string_view> read_registry_document(std::string_view body) {
  auto document = json_parse(body);
  if (!document) return std::unexpected("registry response was not valid JSON");
  const Json* list = &*document;
  if (document->is_object()) {
    auto services = document->find("services");
    auto programs = document->find("programs");
    if (services != document->end() && programs != document->end()) {
      RegistryDocument both;
      both.unreadable = 1;
      both.unreadable_named.push_back(
          "reply holds both services[] and programs[], so neither is read");
      return both;
    }
    if (services != document->end()) {
      if (!services->is_array()) return std::unexpected("services is not an array");
      list = &*services;
    } else if (programs != document->end()) {
      if (!programs->is_array()) return std::unexpected("programs is not an array");
      list = &*programs;
    } else {
      return std::unexpected("no services[] in registry response");
    }
  } else if (!document->is_array()) {
    return std::unexpected("unexpected registry shape");
  }
  RegistryDocument read;
  read.elements = list->size();
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& element = (*list)[i];
    if (auto fault = element_fault(element)) {
      if (read.unreadable++ < kRegistryUnreadableNamed) {
        read.unreadable_named.push_back(unreadable_element(element, i + 1, *fault));
      }
      continue;
    }
    read.entries.push_back({std::string(json_object_string_field(element, "name")),
                            std::string(json_object_string_field(element, "programId")), i + 1});
  }
  return read;
}

std::string_view json_object_string_field(const Json& value, std::string_view name) {
  if (!value.is_object()) return {};
  auto member = value.find(name);
  if (member == value.end() || !member->is_string()) return {};
  return member->get_ref<const std::string&>();
}

Result<void> format_registry_mcp_url(const Settings& settings, std::string& out,
                                     std::string_view program_id) {
  const std::string base = settings.mirelta_address(kMireltaMcpPath);
  if (base.size() + 1 + program_id.size() > kRegistryMcpUrlCap) return fail(Error::NoSpaceLeft);
  out += base;
  out += '/';
  out += program_id;
  return {};
}

std::string registry_shown_name(std::string_view name) {
  return sanitize_outside_line(utf8_prefix(name, kRegistryNameShown));
}

void print_degraded_notice(size_t count) {
  eprint("DEGRADED — {} agent(s) not responding on MCP (exit 1).\n", count);
}

std::string registry_usage_text(const Settings& settings) {
  const std::string tail = "\nReads " + redact_url(registry_document_url(settings)) +
                           "; each AEA runs MCP at " +
                           redact_url(settings.mirelta_address(kMireltaMcpPath)) +
                           "/<programId>.\n`run` needs VELMOR_KEY (the model + the Velmor MCP).\n";
  const SubcommandTable table{"agent registry", kRegistryRows, kRegistryUsageHead, tail};
  return subcommand_usage_text(table);
}

CommandResult run_registry_command(const Context& ctx, Args words) {
  const std::string_view word = words.empty() ? std::string_view("help") : words[0];
  if (word == "help" || word == "--help" || word == "-h") {
    stderr_write(registry_usage_text(ctx.settings()) + "\n");
    return {};
  }
  const SubcommandTable table{"agent registry", kRegistryRows, kRegistryUsageHead, {}};
  if (const Subcommand* row = find_subcommand(table, word)) {
    return row->handler(ctx, words.subspan(1));
  }
  eprint("vmr agent registry: unknown subcommand '{}'\n", shown_word(word));
  stderr_write(registry_usage_text(ctx.settings()) + "\n");
  print_subcommand_suggestion("agent registry", word, table.rows);
  return fail(Error::InvalidArgument);
}

}  // namespace vmr::agent
