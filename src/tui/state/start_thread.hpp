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

// The signals no thread of the application takes by a handler or a default action: SIGTSTP and
// SIGCONT, and SIGINT, SIGTERM, SIGHUP and SIGQUIT, which end it. The input loop takes them all
// (tui/term/console.hpp, TerminalSignals).
inline sigset_t terminal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT}) sigaddset(&set, sig);
  return set;
}

// Starts `body` on a new thread, which (and every thread it starts) blocks terminal_signal_set():
// only the input loop takes them, so a burst of stops and continues is seen in the order the
// kernel kept, and an ending signal always passes the way that puts the terminal back. Errors:
// OutOfMemory when its context could not be allocated, Unexpected when the thread could not be
// created.
template <class Body>
Result<std::thread> start_thread(Body body) {
  const sigset_t blocked = terminal_signal_set();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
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
