#include "tui/tui.hpp"

#include "core/output.hpp"

namespace vmr {

CommandResult run_advisor_question(std::string_view) {
  stderr_write("Error: the AI advisor is not available in this build yet\n");
  return fail(Error::CommandFailed);
}

}  // namespace vmr
