// Windows implementation of the tool's signal handling: Ctrl-C, Ctrl-Break and the closing of the
// console erase the progress line. The Windows file sets no space aside, so none is given back.
#include "platform/windows_api.h"

#include "progress.h"
#include "signals.h"

namespace flat::cli {
namespace {

BOOL WINAPI on_console_event(DWORD) {
  ProgressLine::erase_after_signal();
  // Not handled here: the system ends the process as it would have.
  return FALSE;
}

}  // namespace

void end_cleanly_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace flat::cli
