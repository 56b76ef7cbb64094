// Whether this machine runs bubblewrap, asked of the machine itself: the program's own probe of its
// sandbox is what the sandbox tests check, so it cannot also be the word that lets them skip.
#pragma once

#include <optional>
#include <string>

namespace vmr::testing {

// Why `bwrap --ro-bind / / true` (bwrap found on PATH) does not run here, as the reason of a skip
// ("machine: ..."); none when it runs. Asked once per process.
std::optional<std::string> machine_lacks_bubblewrap();

// The same for an unprivileged user (nobody, switched to with setpriv), with the process namespace
// and the capabilities dropped as the program's sandbox has them: where the kernel keeps user
// namespaces from such a user, bubblewrap cannot build a sandbox for one. Asked once per process.
std::optional<std::string> machine_lacks_bubblewrap_for_nobody();

}  // namespace vmr::testing
