"""The program as the VXI-11 tests run it, inside the private namespaces of netns.py (with
their own portmapper): headless on a simulated board with --vxi11, in a folder of its own; and
what the tests look at (the portmapper's registrations, checks, polls for progress)."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

PATIENCE = float(os.environ.get("PRBS_TEST_PATIENCE", "30"))


def registered_ports():
    """The core channel's registrations with the portmapper, as `rpcinfo -p` lists them."""
    out = subprocess.run(["rpcinfo", "-p"], capture_output=True, text=True).stdout
    return [int(f[3]) for f in (line.split() for line in out.splitlines())
            if len(f) >= 4 and f[0] == "395183"]


LISTEN = re.compile(rb"VXI-11 listening on (\S+):(\d+)")
SCPI = re.compile(rb"remote control listening on (\S+):(\d+)")


class Instance:
    """prbsgen headless on a simulated board with --vxi11, in a folder of its own."""

    def __init__(self, binary, registry, variant="C", vxi11="--vxi11", workdir=None):
        self.workdir = workdir or tempfile.mkdtemp(prefix="prbs_vxi11_")
        shutil.copy(registry, os.path.join(self.workdir, "clockregistry.csv"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["XDG_RUNTIME_DIR"] = self.workdir  # its own instance guard
        args = [os.path.abspath(binary), "--headless", "--simulate=" + variant,
                "--workdir", self.workdir, "--scpi=127.0.0.1:0", vxi11]
        self.args, self.env = args, env
        self.start()

    def start(self):
        self.stderr = b""
        self.proc = subprocess.Popen(self.args, cwd=self.workdir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self._lock = threading.Lock()
        threading.Thread(target=self._drain, daemon=True).start()
        self.port = int(self._wait_for(LISTEN).group(2))
        self.scpi_port = int(self._wait_for(SCPI).group(2))

    def _drain(self):
        for chunk in iter(lambda: os.read(self.proc.stderr.fileno(), 65536), b""):
            with self._lock:
                self.stderr += chunk

    def _wait_for(self, pattern):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            with self._lock:
                m = pattern.search(self.stderr)
            if m:
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("no %r; stderr:\n%s" % (pattern.pattern, self.text()))

    def text(self):
        with self._lock:
            return self.stderr.decode(errors="replace")

    def raw_query(self, line):
        with socket.create_connection(("127.0.0.1", self.scpi_port), timeout=PATIENCE) as s:
            s.sendall(line.encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(1 << 16)
                if not chunk:
                    break
                data += chunk
            return data[:-1].decode()

    def wait_for_board(self):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if self.raw_query("STAT:BOAR?") == "1":
                return
            time.sleep(0.05)
        raise RuntimeError("the simulated board was not brought up")

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()

    def close(self):
        self.stop(signal.SIGKILL)
        shutil.rmtree(self.workdir, ignore_errors=True)


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, name, ok, seen=None):
        if not ok:
            self.failed += 1
            print("FAILED: %s%s" % (name, "" if seen is None else " (seen: %r)" % (seen,)))
        else:
            print("ok: %s" % name)

    def equal(self, name, seen, expected):
        self.check("%s == %r" % (name, expected), seen == expected, seen)


def until(predicate, timeout=PATIENCE):
    """Polls predicate (exceptions count as not yet) until it holds; its last value."""
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception:  # noqa: BLE001 - a client error means "not reachable yet"
            value = None
        time.sleep(0.05)
    return value
