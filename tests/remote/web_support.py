"""The program with its web page, as the web tests run it: headless on the simulated board,
the SCPI and web ports on ports the system picks, and a headless Chromium driven by Debian's
chromium-driver."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import urllib.request

from prbs_process import Program

WEB_LINE = re.compile(rb"web page at http://([^/\s]+)/")


def start_with_web(binary, registry, extra_args=()):
    """The program with --http on a port the system picks; (program, base URL)."""
    p = Program(binary, registry, ["--http=127.0.0.1:0"] + list(extra_args))
    deadline = time.monotonic() + 30
    while not WEB_LINE.search(p.stderr) and time.monotonic() < deadline:
        ready, _, _ = select.select([p.proc.stderr], [], [], 0.2)
        if ready:
            chunk = os.read(p.proc.stderr.fileno(), 4096)
            if not chunk:
                break
            p.stderr += chunk
    m = WEB_LINE.search(p.stderr)
    if not m:
        p.close()
        raise RuntimeError("no web port announced; stderr:\n" + p.stderr.decode(errors="replace"))
    return p, "http://" + m.group(1).decode()


def get(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, dict(r.headers), r.read().decode()


def mapped_objects(pid):
    """The shared objects the process has mapped, by file name."""
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in path:
                names.add(os.path.basename(path))
    return names


class Browser:
    """Headless Chromium with a fresh profile; --no-sandbox only when running as root."""

    def __init__(self, width=1280, height=1700):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="prbs_chromium_")
        opts = webdriver.ChromeOptions()
        opts.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage",
                  "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)):
            opts.add_argument(a)
        if os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)

    def wait_for(self, what, test, timeout=20):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = test()
            if last:
                return last
            time.sleep(0.05)
        raise AssertionError("timed out waiting for " + what + " (last: %r)" % (last,))

    def text(self, element_id):
        return self.driver.find_element("id", element_id).text

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
