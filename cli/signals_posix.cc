// POSIX implementation of the tool's signal handling.
#include <signal.h>

#include <cerrno>

#include "platform/file.h"
#include "progress.h"
#include "signals.h"

namespace flat::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
static_assert(sizeof(sigset_t) <= 256, "the saved mask's room");

void on_signal(int signal) {
  const int saved = errno;
  platform::give_back_reserved_space();
  ProgressLine::erase_after_signal();
  // SA_RESETHAND has made the signal's action the default one again; the signal, blocked while
  // this handler runs, ends the process as soon as it returns.
  ::raise(signal);
  errno = saved;
}

}  // namespace

void end_cleanly_on_signals() {
  platform::list_reserved_space();
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kSignals) {
    struct sigaction before = {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace flat::cli
