"""What the benchmarks written in Python share with the C++ ones
(bench_support.h): the turns a benchmark takes under its time bound, each
side's median, and the result line bench/run reads.

Within a turn each side does the same work once, so that whatever load the
machine carries falls on every side alike. next() starts another turn while
fewer than `most` are taken and the next one fits: every side's time so far
plus its longest turn stays within the side bound (ZEP_BENCH_SIDE_SECONDS,
else a minute), and the whole run so far plus its longest turn within the
sides' bounds together. The first turn always runs.
"""

import os
import statistics
import time

DEFAULT_SIDE_SECONDS = 60.0


def side_bound_seconds():
    try:
        seconds = float(os.environ.get("ZEP_BENCH_SIDE_SECONDS", ""))
    except ValueError:
        return DEFAULT_SIDE_SECONDS
    return seconds if seconds > 0 else DEFAULT_SIDE_SECONDS


class Turns:
    def __init__(self, sides, most):
        self.names = list(sides)
        self.times = [[] for _ in self.names]
        self.most = most
        self.bound = side_bound_seconds()
        self.taken = 0
        self.start = time.perf_counter()
        self.turn_start = self.start
        self.longest_wall = 0.0

    def next(self):
        now = time.perf_counter()
        if self.taken:
            self.longest_wall = max(self.longest_wall, now - self.turn_start)
        if self.taken >= self.most:
            return False
        if self.taken:
            if any(sum(side) + max(side, default=0) > self.bound for side in self.times):
                return False
            if now - self.start + self.longest_wall > self.bound * len(self.names):
                return False
        self.turn_start = now
        self.taken += 1
        return True

    def record(self, side, seconds):
        self.times[side].append(seconds)

    def median(self, side):
        return statistics.median_high(self.times[side])

    def print(self):
        for name, times in zip(self.names, self.times):
            if times:
                print("%-12s median %.3f s over %d turns (%.3f .. %.3f)"
                      % (name, statistics.median_high(times), len(times), min(times), max(times)))


def result(name, ratio, target, at_least=False):
    """The line bench/run reads; " at-least" marks a target that is a minimum."""
    print("BENCH %s ratio=%.3f target=%g%s" % (name, ratio, target, " at-least" if at_least else ""),
          flush=True)
