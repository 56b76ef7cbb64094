// Starting a thread of the terminal application, with its failure as the error name the
// application prints.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace vmr::tui {

// Starts `body` on a new thread. Errors: OutOfMemory when its context could not be allocated,
// Unexpected when the thread could not be created.
template <class Body>
Result<std::thread> start_thread(Body body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  } catch (const std::system_error&) {
    return fail(Error::Unexpected);
  }
}

}  // namespace vmr::tui
