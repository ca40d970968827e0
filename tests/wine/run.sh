#!/bin/sh
# Runs a Windows program under Wine: run.sh PROGRAM [ARGUMENT...], in the environment's prefix.
# Every start of a Windows program here goes through this script.
# Debian's Wine has no preloader, the small loader that reserves the addresses a Windows process
# needs before anything else is mapped; with the address space laid out at random, about one start
# in a thousand finds one of them taken ("failed to map the shared user data"), and the program
# never runs: Wine prints "ShellExecuteEx failed" on standard output and exits with status 1, which
# a test cannot tell from the program's own failure. Without the randomisation every start gets
# the same, free addresses. (Where the system refuses to turn it off, Wine runs as it would.)
if setarch -R true 2>/dev/null; then
  exec setarch -R wine "$@"
fi
exec wine "$@"
