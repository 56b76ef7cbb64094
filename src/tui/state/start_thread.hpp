// Starting a thread of the terminal application, with its failure as the error name the
// application prints.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace vmr::tui {

// Starts `body` on a new thread, which (and every thread it starts) blocks SIGTSTP and SIGCONT:
// only the thread that runs the screen takes them, so their handlers run one after another in
// the order the signals came and the last one recorded is the last one sent. Run on many threads
// at once, a burst's stop could be recorded after its closing continue and leave the program
// stopped. Errors: OutOfMemory when its context could not be allocated, Unexpected when the
// thread could not be created.
template <class Body>
Result<std::thread> start_thread(Body body) {
  sigset_t job_control;
  sigemptyset(&job_control);
  sigaddset(&job_control, SIGTSTP);
  sigaddset(&job_control, SIGCONT);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &job_control, &before);
  Result<std::thread> started = fail(Error::Unexpected);
  try {
    started = std::thread(std::move(body));
  } catch (const std::bad_alloc&) {
    started = fail(Error::OutOfMemory);
  } catch (const std::system_error&) {
    started = fail(Error::Unexpected);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace vmr::tui
