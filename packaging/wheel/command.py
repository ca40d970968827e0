"""The console command flatcsv that a wheel installs: it runs the flatcsv program that the wheel
put inside this package with the command's arguments, its standard input, output and error, and
exits with the program's exit status (0, 1 or 2: see the program's --help).

On POSIX systems the command becomes the program (os.execv), so that signals and the exit status
are the program's own. Windows has no such call: the program runs as a child, and the command
waits for it and exits with its status; Ctrl-C reaches the program through the console, and the
command goes on waiting until the program ends.

A program that cannot be run (a damaged installation) is said on standard error, with the exit
status 127 when it is missing and 126 otherwise, as a POSIX shell reports such commands.
"""

import os
import subprocess
import sys

PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin",
                       "flatcsv.exe" if sys.platform == "win32" else "flatcsv")


def main():
    arguments = [PROGRAM] + sys.argv[1:]
    try:
        if sys.platform != "win32":
            # What Python buffered would be lost by the exec: nothing is, but flush to be sure.
            sys.stdout.flush()
            sys.stderr.flush()
            os.execv(PROGRAM, arguments)
        child = subprocess.Popen(arguments)
    except OSError as error:
        sys.stderr.write("flatcsv: cannot run %s: %s\n" % (PROGRAM, error.strerror or error))
        return 127 if isinstance(error, FileNotFoundError) else 126
    while True:
        try:
            return child.wait()
        except KeyboardInterrupt:
            continue


if __name__ == "__main__":
    sys.exit(main())
