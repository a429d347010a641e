"""The program as the remote-control tests run it: headless on the simulated board, in a
private working folder, listening on a port the system picks, without any display."""

import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

LISTEN_LINE = re.compile(rb"remote control listening on (\S+):(\d+)")


class Program:
    def __init__(self, binary, registry, extra_args=(), workdir=None, runtime_dir=None):
        self.own_dir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="prbs_scpi_")
        shutil.copy(registry, os.path.join(self.workdir, "clockregistry.csv"))
        self.trace = os.path.join(self.workdir, "trace.log")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        # A private runtime folder: the instance guard of this run meets no other test's.
        env["XDG_RUNTIME_DIR"] = runtime_dir or self.workdir
        args = [os.path.abspath(binary), "--headless", "--simulate", "--scpi=127.0.0.1:0", "--trace", self.trace]
        self.proc = subprocess.Popen(args + list(extra_args), cwd=self.workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.stderr = b""
        self.port = self._wait_for_port(30)

    def _wait_for_port(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stderr], [], [], 0.2)
            if ready:
                chunk = os.read(self.proc.stderr.fileno(), 4096)
                if not chunk:
                    break
                self.stderr += chunk
                m = LISTEN_LINE.search(self.stderr)
                if m:
                    return int(m.group(2))
        raise RuntimeError("no listening port announced; stderr:\n" +
                           self.stderr.decode(errors="replace"))

    def connect(self, timeout=10):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def query(self, sock, line, timeout=10):
        sock.sendall(line.encode() + b"\n")
        return read_line(sock, timeout)

    def wait_for_board(self, timeout=30):
        """Until the supervisor has brought the simulated board up."""
        with self.connect() as s:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if self.query(s, "STAT:BOAR?") == "1":
                    return
                time.sleep(0.05)
        raise RuntimeError("the simulated board was not brought up")

    def alive(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        out, err = self.proc.communicate()
        self.stderr += err
        return rc

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()
        if self.own_dir:
            shutil.rmtree(self.workdir, ignore_errors=True)


def read_line(sock, timeout=10):
    sock.settimeout(timeout)
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("connection closed; got %r" % data)
        data += chunk
    return data[:-1].decode()


class Checks:
    """Counts checks; a failed one is reported with its name and what was seen."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, seen=None):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED: %s%s" % (name, "" if seen is None else " (seen: %r)" % (seen,)))

    def equal(self, name, seen, expected):
        self.check(name + " == %r" % (expected,), seen == expected, seen)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1
