/*
 * Holds the process-wide GlobalFlags, built on the first call and shared by mutable reference.
 */
#include "core/global_flags.hpp"

#include "core/settings.hpp"

namespace vmr {

GlobalFlags& global_flags() {
  static GlobalFlags flags = [] {
    GlobalFlags f;
    f.program_id = default_program_id();
    return f;
  }();
  return flags;
}

}  // namespace vmr
