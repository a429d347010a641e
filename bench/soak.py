#!/usr/bin/env python3
"""Soak: the headless program for a long while with the phase drift on and a remote client
polling it, reporting whether its memory, open files and threads stay flat.

    bench/soak.py BUILD_DIR [--minutes 10] [--interval 5] [--usb] [--csv FILE]

Runs BUILD_DIR/prbsgen --headless --scpi=127.0.0.1:0 in a scratch folder, on the simulated
board (--simulate) or, with --usb, on the emulated USB bridge (the libusb stand-in of
tests/usbemu found first through LD_LIBRARY_PATH, one C board). Once the board is up it
switches the drift on over SCPI; a client then polls a few queries without pause. Every
--interval seconds it samples VmRSS and Threads from /proc/PID/status and counts
/proc/PID/fd. At the end it prints the samples' summary: RSS at one minute and at the end,
the RSS slope after the first minute (least squares, kB per minute), and the range of open
files and threads after the first minute. Exit status 1 when the program died, the board was
never brought up, or (with --max-slope) the slope exceeds the bound.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

LISTEN = re.compile(r"remote control listening on (\S+):(\d+)")


def status_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def sample(pid):
    st = status_fields(pid)
    rss_kb = int(st["VmRSS"].split()[0])
    threads = int(st["Threads"])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return rss_kb, fds, threads


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def query(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the program closed the connection")
            self.buf += chunk
        answer, _, self.buf = self.buf.partition(b"\n")
        return answer.decode(errors="replace")

    def close(self):
        self.sock.close()


def slope_per_minute(points):
    """Least-squares slope of (seconds, kB) points, in kB per minute."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((t - mx) ** 2 for t, _ in points)
    if sxx == 0:
        return 0.0
    sxy = sum((t - mx) * (v - my) for t, v in points)
    return sxy / sxx * 60.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", help="the build folder (holds prbsgen and usbemu/)")
    ap.add_argument("--minutes", type=float, default=10.0, help="duration (default 10)")
    ap.add_argument("--interval", type=float, default=5.0, help="seconds between samples")
    ap.add_argument("--usb", action="store_true", help="run on the emulated USB bridge")
    ap.add_argument("--csv", help="write every sample to this file")
    ap.add_argument("--max-slope", type=float, help="fail above this RSS slope (kB/min)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    binary = os.path.join(build, "prbsgen")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp(prefix="prbs_soak_")
    shutil.copy(os.path.join(source, "data", "clockregistry.csv"), work)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = work
    cmd = [binary, "--headless", "--scpi=127.0.0.1:0"]
    if args.usb:
        standin = os.path.join(build, "usbemu")
        env["LD_LIBRARY_PATH"] = standin + (":" + env["LD_LIBRARY_PATH"]
                                            if env.get("LD_LIBRARY_PATH") else "")
        env["USBEMU_BOARDS"] = "C"
    else:
        cmd.append("--simulate")
    # The program's messages go to a file: a pipe nobody drains would stop it.
    log_path = os.path.join(work, "stderr.log")
    log = open(log_path, "wb")
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=subprocess.STDOUT)
    stop = threading.Event()
    polls = [0]
    status = 0
    try:
        port = None
        deadline = time.monotonic() + 60
        while port is None and time.monotonic() < deadline and proc.poll() is None:
            with open(log_path, errors="replace") as f:
                m = LISTEN.search(f.read())
            if m:
                port = int(m.group(2))
            else:
                time.sleep(0.2)
        if port is None:
            raise RuntimeError("no listening port announced")
        control = Client(port)
        deadline = time.monotonic() + 60
        while control.query("STAT:BOAR?") != "1":
            if time.monotonic() > deadline:
                raise RuntimeError("the board was not brought up")
            time.sleep(0.2)
        control.query("DRIF:STEP 5;:DRIF ON;*OPC?")
        drift = control.query("DRIF?")

        def poll():
            c = Client(port)
            try:
                while not stop.is_set():
                    c.query("FREQ?;:DATA:AMPL?;:STAT:BOAR?;:SYST:ERR?")
                    polls[0] += 1
            except (OSError, ConnectionError):
                pass
            finally:
                c.close()

        poller = threading.Thread(target=poll, daemon=True)
        poller.start()
        start = time.monotonic()
        samples = []
        end = start + args.minutes * 60
        while time.monotonic() < end and proc.poll() is None:
            t = time.monotonic() - start
            rss, fds, threads = sample(proc.pid)
            samples.append((t, rss, fds, threads))
            time.sleep(max(0.0, start + len(samples) * args.interval - time.monotonic()))
        stop.set()
        poller.join(30)
        if proc.poll() is not None:
            print(f"the program ended during the soak (status {proc.returncode})")
            status = 1
        control.query("DRIF OFF;*OPC?")
        control.close()
    except (RuntimeError, OSError, ConnectionError) as e:
        print(f"soak failed: {e}")
        with open(log_path, errors="replace") as f:
            print(f.read()[-2000:])
        return 1
    finally:
        stop.set()
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        log.close()
        shutil.rmtree(work, ignore_errors=True)

    if args.csv:
        with open(args.csv, "w") as f:
            f.write("seconds,rss_kb,fds,threads\n")
            for t, rss, fds, threads in samples:
                f.write(f"{t:.1f},{rss},{fds},{threads}\n")
    if not samples:
        print("no samples")
        return 1
    after = [s for s in samples if s[0] >= 60] or samples[-1:]
    at_minute = after[0]
    last = samples[-1]
    slope = slope_per_minute([(t, rss) for t, rss, _, _ in after])
    path = "emulated USB bridge" if args.usb else "simulated board"
    print(f"soak on the {path}: {last[0] / 60:.1f} min, drift {drift}, "
          f"{polls[0]} polls by the client")
    print(f"RSS at {at_minute[0] / 60:.1f} min: {at_minute[1] / 1024:.1f} MB; "
          f"at {last[0] / 60:.1f} min: {last[1] / 1024:.1f} MB; "
          f"peak {max(s[1] for s in samples) / 1024:.1f} MB")
    print(f"RSS slope after the first minute: {slope:.1f} kB/min")
    print(f"open files after the first minute: {min(s[2] for s in after)}.."
          f"{max(s[2] for s in after)}; threads: {min(s[3] for s in after)}.."
          f"{max(s[3] for s in after)}")
    if args.max_slope is not None and slope > args.max_slope:
        print(f"RSS grows faster than {args.max_slope} kB/min")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
