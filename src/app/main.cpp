// The process entry: argument vector in, exit status out.
#include <new>
#include <string_view>
#include <vector>

#include "app/cli.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"

int main(int argc, char** argv) {
  try {
    // The environment is read once, here: everything after reads this snapshot.
    const vmr::Settings settings = vmr::Settings::from_environment();
    vmr::install_wait_scale(vmr::wait_scale_of(settings));
    vmr::install_settings(settings);
    std::vector<std::string_view> args;
    args.reserve(argc > 0 ? static_cast<size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return vmr::app::run_entry(args, settings);
  } catch (const std::bad_alloc&) {
    vmr::app::print_error(vmr::Error::OutOfMemory);
    return 1;
  }
}
