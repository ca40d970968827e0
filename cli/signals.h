// How the tool ends when a signal ends it part way (Ctrl-C, a kill, a closed pipe, the file size
// limit): it gives back the space that its output set aside past the data, erases its progress
// line, and then ends by that same signal, so that its exit status still says which.
#ifndef FLATCSV_CLI_SIGNALS_H_
#define FLATCSV_CLI_SIGNALS_H_

namespace flat::cli {

// Takes SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ (on Windows, Ctrl-C and the closing of its
// console) for the rest of the run; a signal that the tool's parent set to be ignored stays
// ignored.
void end_cleanly_on_signals();

}  // namespace flat::cli

#endif  // FLATCSV_CLI_SIGNALS_H_
