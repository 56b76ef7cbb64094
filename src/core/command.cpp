#include "core/command.hpp"

#include "core/output.hpp"

namespace vmr {

CommandResult command_not_available(std::string_view family) {
  eprint("Error: the '{}' commands are not available in this build yet\n", family);
  return fail(Error::CommandFailed);
}

}  // namespace vmr
