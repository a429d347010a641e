#!/usr/bin/python3
"""The time from a SCPI change to its event on an open page, in a real browser: the program
(headless, simulated board, --http) and headless Chromium; the page notes when each status
event arrives (Date.now()), the script when it sent the change over the SCPI port. Prints the
median and the largest of N changes (goal: under 50 ms).
    bench/web_latency.py [BUILD_DIR] [--changes N]"""

import os
import statistics
import sys
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "remote"))
from web_support import Browser, start_with_web  # noqa: E402


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else os.path.join(top, "build")
    changes = int(sys.argv[sys.argv.index("--changes") + 1]) if "--changes" in sys.argv else 40
    prog, base = start_with_web(os.path.join(build, "prbsgen"),
                                os.path.join(top, "data", "clockregistry.csv"))
    browser = None
    try:
        prog.wait_for_board()
        scpi = prog.connect()
        browser = Browser()
        d = browser.driver
        d.get(base + "/")
        browser.wait_for("the live page", lambda: browser.text("link") == "live")
        d.execute_script("""
            window.arrivals = [];
            const s = new EventSource('/api/events');
            s.addEventListener('status', (ev) => {
              window.arrivals.push([Date.now(), JSON.parse(ev.data).amplitude_v[0]]);
            });""")
        browser.wait_for("the second stream", lambda: d.execute_script(
            "return window.arrivals.length") > 0)
        delays = []
        for i in range(changes):
            value = 2.5 if i % 2 == 0 else 2.75
            d.execute_script("window.arrivals = [];")
            sent = time.time() * 1000
            scpi.sendall(b"DATA1:AMPL %g\n" % value)
            got = browser.wait_for("the event", lambda: [a for a in d.execute_script(
                "return window.arrivals") if abs(a[1] - value) < 1e-9])
            delays.append(got[0][0] - sent)
        scpi.close()
        print("SCPI change to the event on the page, %d changes: median %.1f ms, largest %.1f ms"
              % (changes, statistics.median(delays), max(delays)))
    finally:
        if browser:
            browser.close()
        prog.stop()
        prog.close()


if __name__ == "__main__":
    main()
