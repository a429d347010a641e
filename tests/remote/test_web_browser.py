"""The instrument's page in a real browser (headless Chromium through chromium-driver and
Selenium): it shows the board's state, follows a change made over SCPI without a reload,
sends a change made on its front panel to the board (the bus trace grows with it), shows a
-222 in its console, loads nothing from elsewhere and logs no error in the browser's console."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prbs_process import Checks  # noqa: E402
from web_support import Browser, start_with_web  # noqa: E402


def trace_writes(path):
    try:
        with open(path) as f:
            return sum(1 for line in f if " W " in line)
    except FileNotFoundError:
        return 0


def main(binary, registry):
    checks = Checks()
    prog, base = start_with_web(binary, registry)
    browser = None
    try:
        prog.wait_for_board()
        scpi = prog.connect()
        idn = prog.query(scpi, "*IDN?").split(",")
        browser = Browser()
        d = browser.driver
        d.get(base + "/")
        browser.wait_for("the live badge", lambda: browser.text("link") == "live")
        checks.equal("serial", browser.text("id-serial-text"), idn[2])
        checks.equal("model", browser.text("id-model-text"), idn[1])
        checks.equal("firmware", browser.text("id-firmware"), idn[3])
        checks.equal("board", browser.text("id-board"), "connected")
        checks.equal("lock", browser.text("st-lock"), "locked")
        checks.equal("frequency as the panel shows it", browser.text("st-freq"), "10.000 GHz")
        checks.equal("outputs", browser.text("st-outputs"), "on")
        visa = "TCPIP0::127.0.0.1::%d::SOCKET" % prog.port
        checks.check("the socket's VISA string is listed",
                     visa in browser.text("interfaces"), browser.text("interfaces"))

        # A change over SCPI shows without a reload.
        prog.query(scpi, "FREQ 4.25 GHZ;*OPC?")
        browser.wait_for("the SCPI change", lambda: browser.text("st-freq") == "4.250 GHz")
        prog.query(scpi, "OUTP OFF;*OPC?")
        browser.wait_for("outputs muted", lambda: browser.text("st-outputs") == "muted")
        prog.query(scpi, "OUTP ON;*OPC?")
        browser.wait_for("outputs on", lambda: browser.text("st-outputs") == "on")

        # A change on the page's front panel reaches the board: the synthesizer is written.
        # The trace reaches its file in blocks: what the last command wrote is counted once the
        # count stops growing.
        seen = []
        browser.wait_for("a settled trace", lambda: (seen.append(trace_writes(prog.trace)),
                                                     len(seen) > 2 and seen[-1] == seen[-3])[1])
        before = seen[-1]
        field = d.find_element("id", "c-freq")
        field.clear()
        field.send_keys("6.5")
        d.find_element("css selector", "[data-send=freq]").click()
        browser.wait_for("the page's change", lambda: browser.text("st-freq") == "6.500 GHz")
        checks.equal("SCPI reads the page's change", prog.query(scpi, "FREQ?"), "6500000000")
        browser.wait_for("the bus trace", lambda: trace_writes(prog.trace) > before + 5)

        # The console shows the error a command queued.
        line = d.find_element("id", "console-line")
        line.send_keys("DATA1:AMPL 99\n")
        browser.wait_for("the -222 in the console",
                         lambda: "-222" in browser.text("console"))
        browser.wait_for("the last web error on the status",
                         lambda: browser.text("st-error").startswith("-222"))
        line.send_keys("*IDN?\n")
        browser.wait_for("the answer in the console",
                         lambda: ",".join(idn) in browser.text("console"))

        # The history plots drew; nothing came from elsewhere; no error in the console.
        browser.wait_for("history", lambda: "samples shown" in browser.text("hist-count"))
        resources = d.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".concat([location.href])")
        foreign = [r for r in resources if not r.startswith(base + "/")]
        checks.equal("resources from elsewhere", foreign, [])
        checks.check("Debian's Chart.js was loaded",
                     any(r.endswith("/chart.js") for r in resources), resources)
        errors = [e for e in d.get_log("browser") if e.get("level") == "SEVERE"]
        checks.equal("errors in the browser's console", errors, [])
        scpi.close()
    finally:
        if browser:
            browser.close()
        rc = prog.stop()
        checks.equal("exit status", rc, 0)
        prog.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
