#!/usr/bin/env python3
"""Twenty settings through the Python driver (python/prbsgen_instrument.py, pymeasure over
pyvisa-py), each followed by the driver's own error check, against prbsgen running headless
on the simulated board; prints the time they take. The driver writes the setting and the
error query as two small writes, so the figure shows whether the second waits for a delayed
acknowledgement of the first.

    bench/set_then_check.py [BUILD_DIR] [--rounds N]    (default: build, 5 rounds)

Prints the median and the fastest of N rounds of twenty settings.
"""

import argparse
import os
import statistics
import sys
import time

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(top, "python"))
sys.path.insert(0, os.path.join(top, "tests", "remote"))

from prbs_process import Program  # noqa: E402
from prbsgen_instrument import Prbsgen  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(top, "build"))
parser.add_argument("--rounds", type=int, default=5)
args = parser.parse_args()

program = Program(os.path.join(args.build, "prbsgen"), os.path.join(top, "data", "clockregistry.csv"))
try:
    program.wait_for_board()
    gen = Prbsgen("TCPIP::127.0.0.1::%d::SOCKET" % program.port)
    gen.amplitude1 = 2.5  # the connection and the driver warmed up
    rounds = []
    for _ in range(args.rounds):
        start = time.perf_counter()
        for k in range(20):
            gen.amplitude1 = 2.5 + 0.01 * (k % 2 + 1)
        rounds.append(time.perf_counter() - start)
    gen.shutdown()
    print("twenty settings with their error checks: median %.1f ms, fastest %.1f ms (%d rounds)"
          % (statistics.median(rounds) * 1e3, min(rounds) * 1e3, args.rounds))
finally:
    program.stop()
    program.close()
