// `vmr web`: the browser dashboard is not part of this program; point to the terminal one.
#include "core/commands/commands.hpp"
#include "core/output.hpp"

namespace vmr {

CommandResult run_web_command(const Context&, Args) {
  stderr_write("vmr web requires Linux (PTY bridge uses fork/execve)\n");
  stderr_write("Use 'vmr tui' for the terminal dashboard on this platform.\n");
  return {};
}

}  // namespace vmr
