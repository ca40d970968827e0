#!/usr/bin/env bash
# The Wine prefix of a Windows build tree, as the CTest fixture of every test that runs there
# (tests/wine/CMakeLists.txt).
#   setup: stops a server that an earlier run or the test discovery left, sets the prefix up whole
#          (a fresh one is created, an existing one brought up to date) and waits until that is
#          done, then starts the prefix's server for the whole run;
#   stop:  stops that server, and with it every Wine process of the prefix, and waits for it;
#   make:  a prefix that does not exist yet is made whole, and its server left to stop (the test
#          discovery runs before the fixture; an existing prefix is left to the setup).
# Debian's wineserver starts with no persistence (-p0): it stops as soon as no program is left,
# and the next program starts it again, with the system processes it brings up. Programs started
# side by side while it stops or starts can then fail to start or lose their connection. The
# server of the run stays PERSISTENCE seconds after the last program ends, so that it also goes
# away by itself when a run is stopped before its cleanup.
# Usage: wine_prefix.sh setup|stop|make PREFIX WINEARCH
set -euo pipefail
persistence=60

if (($# != 3)); then
  echo "usage: wine_prefix.sh setup|stop|make PREFIX WINEARCH" >&2
  exit 2
fi
# The UTF-8 locale, as the tests run with (cmake/mingw-common.cmake): Unicode file names get through.
export WINEPREFIX="$2" WINEARCH="$3" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
run="$(dirname "$0")/run.sh"

stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

case "$1" in
  setup)
    stop
    sh "$run" wineboot -i >/dev/null 2>&1
    wineserver -w
    # The server detaches from the run's output, which CTest would otherwise wait for.
    wineserver "-p$persistence" </dev/null >/dev/null 2>&1
    # The server now runs the prefix's system processes once; a program shows that it starts.
    sh "$run" cmd /c exit 0 </dev/null >/dev/null 2>&1
    echo "Wine prefix $WINEPREFIX set up, its server started"
    ;;
  stop)
    stop
    echo "Wine prefix $WINEPREFIX stopped"
    ;;
  make)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      sh "$run" wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
    ;;
  *)
    echo "wine_prefix.sh: unknown command '$1'" >&2
    exit 2
    ;;
esac
