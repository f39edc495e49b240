#!/usr/bin/env python3
"""Runs a command and prints what it read, from its /proc/PID/io as it ended.

    python3 bench/readcount.py [--stdin TEXT] -- CMD [ARGS...]

Prints one line on standard error: "readcount rchar B read_bytes B syscr N status S",
where rchar counts every byte the process (all its threads) got from read() and its kin,
from the page cache or the disk, and read_bytes what it made the disk read. The process is
waited for without being reaped (waitid with WNOWAIT), so that its counters can still be
read once it has exited. Its standard output and error pass through; TEXT, when given,
is its standard input ("y\\n" answers hvsave's question at once). Linux only.
"""
import os
import subprocess
import sys


def main():
    args = sys.argv[1:]
    stdin_text = None
    if len(args) >= 2 and args[0] == "--stdin":
        stdin_text = args[1].encode().decode("unicode_escape").encode()
        args = args[2:]
    if not args or args[0] != "--" or len(args) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    command = args[1:]
    child = subprocess.Popen(command, stdin=subprocess.PIPE if stdin_text is not None else None)
    if stdin_text is not None:
        child.stdin.write(stdin_text)
        child.stdin.close()
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    counters = {}
    with open("/proc/%d/io" % child.pid) as io:
        for line in io:
            key, value = line.split(":")
            counters[key] = int(value)
    status = child.wait()
    print("readcount rchar %d read_bytes %d syscr %d status %d"
          % (counters["rchar"], counters["read_bytes"], counters["syscr"], status), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
