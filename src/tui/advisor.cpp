#include "core/output.hpp"
#include "tui/tui.hpp"

namespace vmr {

CommandResult run_advisor_question(const Context&, std::string_view) {
  stderr_write("Error: the AI advisor is not available in this build yet\n");
  return fail(Error::CommandFailed);
}

}  // namespace vmr
