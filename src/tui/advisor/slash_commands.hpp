// The advisor's slash commands: "/help", "/balance", "/post" and the rest, answered from the
// loaded data into the chat log, through the local planner, the advisor tools and the feed.
#pragma once

#include <optional>
#include <string_view>

namespace vmr::tui {

struct AdvisorContext;

// The text "/help" answers with: six lines, no final line feed.
extern const std::string_view kAdvisorHelpText;

// Answers `text`, which begins with "/": the command runs up to the first space, its argument is
// the rest with spaces trimmed. Commands are case-sensitive; an unknown one is answered with an
// error. Takes the state lock itself as needed; the caller must not hold it.
void advisor_run_slash_command(AdvisorContext& context, std::string_view text);

// The first space-separated token of 32 to 44 base58 characters in `text`.
std::optional<std::string_view> find_base58_token(std::string_view text);

}  // namespace vmr::tui
