"""Two boards on one host, one instance each (simulated C, SN0031, and D, SN0032), both with
--vxi11, in a private network with its own portmapper: the first holds the registration and
inst0 reaches it; ::SN0031:: and ::SN0032:: reach their boards whoever holds it; after a kill -9
of either the other stays reachable and takes the registration over when it was the holder's,
the killed one is reachable again soon after its restart, and after SIGTERM of both nothing of
them is left with the portmapper.

Usage: test_vxi11_boards.py PRBSGEN CLOCKREGISTRY"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns  # noqa: E402
import vxi11_instance as vx  # noqa: E402

import pyvisa  # noqa: E402

FEW_SECONDS = 5.0


def identity(rm, device):
    inst = rm.open_resource("TCPIP0::127.0.0.1::%s::INSTR" % device)
    try:
        inst.timeout = 3000
        return inst.query("*IDN?").strip()
    finally:
        inst.close()


def serial_of(rm, device):
    return identity(rm, device).split(",")[2]


def reachable(rm, device, serial, timeout=FEW_SECONDS):
    """Until device answers with serial's *IDN?; the seconds it took, or None."""
    start = time.monotonic()
    ok = vx.until(lambda: serial_of(rm, device) == serial, timeout)
    return time.monotonic() - start if ok else None


def refused(rm, device):
    try:
        identity(rm, device)
        return False
    except Exception as e:  # noqa: BLE001 - pyvisa-py raises a bare one for create_link's
        return "error creating link: 3" in str(e)


def main(ns):
    binary, registry = sys.argv[1], sys.argv[2]
    t = vx.Checks()
    rm = pyvisa.ResourceManager("@py")
    c = vx.Instance(binary, registry, "C")
    c.wait_for_board()
    d = vx.Instance(binary, registry, "D")
    d.wait_for_board()
    try:
        t.equal("the first instance registered", vx.registered_ports(), [c.port])
        t.check("inst0 reaches the registered instance", reachable(rm, "inst0", "SN0031"))
        t.check("::SN0031:: reaches C", reachable(rm, "SN0031", "SN0031"))
        t.check("::SN0032:: reaches D through C", reachable(rm, "SN0032", "SN0032"))
        t.check("another serial is refused", refused(rm, "SN0099"))
        # lxi scpi names no device: inst0, the registered instance's board.
        lxi = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"],
                             capture_output=True, text=True, timeout=60)
        t.check("lxi scpi reaches SN0031", "SN0031" in lxi.stdout, lxi.stdout + lxi.stderr)

        # The holder dies: the other takes the registration over and stays reachable.
        c.stop(signal.SIGKILL)
        took = reachable(rm, "SN0032", "SN0032")
        t.check("::SN0032:: within a few seconds of C's kill -9", took is not None, took)
        print("  reachable again %.2f s after the kill" % (took or -1))
        t.check("inst0 now reaches D", reachable(rm, "inst0", "SN0032"))
        t.equal("D holds the registration", vx.registered_ports(), [d.port])
        t.check("SN0031 is refused while C is down", refused(rm, "SN0031"))
        c.start()
        took = reachable(rm, "SN0031", "SN0031")
        t.check("::SN0031:: within a few seconds of C's restart", took is not None, took)
        print("  reachable %.2f s after the restart announced its port" % (took or -1))
        t.equal("D keeps the registration", vx.registered_ports(), [d.port])

        # A follower dies: the holder stays reachable; the follower's board comes back with it.
        c.stop(signal.SIGKILL)
        t.check("inst0 still reaches D", reachable(rm, "inst0", "SN0032"))
        t.check("SN0032 still reachable", reachable(rm, "SN0032", "SN0032"))
        c.start()
        t.check("SN0031 again after its restart", reachable(rm, "SN0031", "SN0031"))
    finally:
        t.equal("C ends with status 0 on SIGTERM", c.stop(), 0)
        t.equal("D ends with status 0 on SIGTERM", d.stop(), 0)
        t.equal("nothing left with the portmapper", vx.registered_ports(), [])
        if t.failed:
            print("---- C\n" + c.text() + "\n---- D\n" + d.text())
        c.close()
        d.close()
    return 1 if t.failed else 0


if __name__ == "__main__":
    netns.require("rpcbind", "rpcinfo", "lxi")
    netns.run(main, rpcbind=True)
