// `vmr migrate templates`: the twenty strategy presets as a fixed text.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_templates(const Context& ctx, Args words);

}  // namespace vmr
