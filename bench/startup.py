#!/usr/bin/env python3
"""Start-up of prbsgen beside its anchors, measured in the same interleaved run.

  bench/startup.py [BUILD_DIR] [--runs N]

window:   exec to the main window mapped (under its own Xvfb), prbsgen --simulate against
          prbs_anchor_window (a QMainWindow with a menu bar, a label and a line edit)
headless: exec to the remote-control port listening, prbsgen --simulate --headless --scpi
          against prbs_anchor_headless (QCoreApplication + QTcpServer); and the resident memory
          of both one second after that

Each round runs every program once, in an order that alternates from round to round, so that
the load of a shared machine falls on all of them alike. Medians are printed, and each ratio
prbsgen / anchor with the goal it is held to."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 1.3


def main():
    args = sys.argv[1:]
    runs = 11
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args[0] if args else os.path.join(top, "build"))
    prbsgen = os.path.join(build, "prbsgen")
    clock = os.path.join(build, "prbs_startclock")
    anchors = {m: os.path.join(build, "prbs_anchor_" + m) for m in ("window", "headless")}
    for path in [prbsgen, clock, *anchors.values()]:
        if not os.access(path, os.X_OK):
            sys.exit("startup.py: %s is missing; build the targets prbsgen prbs_startclock "
                     "prbs_anchor_window prbs_anchor_headless" % path)

    work = tempfile.mkdtemp(prefix="prbs_startup_")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    shutil.copy(os.path.join(top, "data", "clockregistry.csv"), work)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PRBSGEN_WORKDIR=work, LC_ALL="C.UTF-8")
    env.pop("QT_QPA_PLATFORM", None)
    display = start_xvfb(env)
    try:
        cases = {
            "window": {
                "prbsgen": ["window", prbsgen, "--simulate"],
                "anchor": ["window", anchors["window"]],
            },
            "headless": {
                "prbsgen": ["headless", prbsgen, "--simulate", "--headless", "--scpi=127.0.0.1:0"],
                "anchor": ["headless", anchors["headless"]],
            },
        }
        # A first start writes settings.cfg, so that no start measured opens the message that
        # there was none; one start of each warms the file cache.
        for case in cases.values():
            for cmd in case.values():
                measure(clock, cmd, env)
        results = {(c, p): [] for c in cases for p in ("prbsgen", "anchor")}
        order = [(c, p) for c in cases for p in ("prbsgen", "anchor")]
        for r in range(runs):
            for key in (order if r % 2 == 0 else list(reversed(order))):
                results[key].append(measure(clock, cases[key[0]][key[1]], env))
        report(results, runs)
    finally:
        display.terminate()
        display.wait()
        shutil.rmtree(work, ignore_errors=True)


def start_xvfb(env):
    for n in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                env["DISPLAY"] = ":%d" % n
                time.sleep(0.5)  # the socket comes before the server answers on it
                if proc.poll() is None:
                    return proc
                break
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.terminate()
        proc.wait()
    sys.exit("startup.py: cannot start Xvfb")


def measure(clock, cmd, env):
    out = subprocess.run([clock] + cmd, env=env, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        sys.exit("startup.py: %s failed: %s" % (" ".join(cmd), out.stderr.strip()))
    ms, kb = out.stdout.split()
    return float(ms), int(kb)


def report(results, runs):
    def med(case, prog, i):
        return statistics.median(v[i] for v in results[(case, prog)])

    print("start-up, medians of %d interleaved runs each" % runs)
    print("%-32s %12s %12s %8s %6s" % ("measure", "prbsgen", "anchor", "ratio", "goal"))
    rows = [
        ("exec to main window mapped", "window", 0, "ms", GOAL),
        ("GUI resident memory", "window", 1, "MB", None),
        ("headless: exec to port listening", "headless", 0, "ms", GOAL),
        ("headless resident memory", "headless", 1, "MB", GOAL),
    ]
    for name, case, i, unit, goal in rows:
        p, a = med(case, "prbsgen", i), med(case, "anchor", i)
        if unit == "MB":
            p, a = p / 1024, a / 1024
        ratio = p / a
        verdict = "" if goal is None else ("<= %.1f %s" % (goal, "ok" if ratio <= goal else "MISSED"))
        print("%-32s %9.1f %s %9.1f %s %7.2fx %s" % (name, p, unit, a, unit, ratio, verdict))


if __name__ == "__main__":
    main()
