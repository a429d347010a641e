"""VXI-11 against the clients a lab has, in a private network with its own portmapper:
pyvisa-py with TCPIP0::127.0.0.1::inst0::INSTR and ::SN0031::INSTR (query, write, read_stb,
clear, an exclusive lock across two sessions, a block answer, answers around pyvisa-py's read
size, every write termination), `lxi scpi` and `lxi discover`; after SIGTERM the
registration is gone.

Usage: test_vxi11_clients.py PRBSGEN CLOCKREGISTRY"""

import os
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns  # noqa: E402
import vxi11_instance as vx  # noqa: E402

import pyvisa  # noqa: E402
from pyvisa import constants  # noqa: E402
from pyvisa.errors import VisaIOError  # noqa: E402

# Answer sizes (without the terminator) around pyvisa-py's read size of 20480 bytes.
SIZES = [1, 20479, 20480, 20481, 40960]


def compose(size, h):
    """A line of queries whose answer is size bytes long: STAT:HIST? answers of h bytes, *OPT?
    ("0") and SYST:VERS? ("1999.0"), joined by ';' (each header from the root)."""
    for a in range(size // (h + 1) + 1, -1, -1):
        items = [":STAT:HIST?"] * a
        rest = size - (a * h + max(a - 1, 0))  # bytes still to add, each filler with its ';'
        if rest < 0:
            continue
        if a == 0:  # the first filler has no ';' before it
            if size % 2 == 1:
                items = ["*OPT?"] * ((size + 1) // 2)
            elif size >= 6:
                items = [":SYST:VERS?"] + ["*OPT?"] * ((size - 6) // 2)
            else:
                continue
        elif rest % 2 == 0:
            items += ["*OPT?"] * (rest // 2)
        elif rest >= 7:
            items += [":SYST:VERS?"] + ["*OPT?"] * ((rest - 7) // 2)
        else:
            continue
        line = ";".join(items)
        if len(line) <= 4096:
            return line
    return None


def main(ns):
    binary, registry = sys.argv[1], sys.argv[2]
    t = vx.Checks()
    gen = vx.Instance(binary, registry, "C", "--vxi11=0.0.0.0")
    try:
        gen.wait_for_board()
        identity = gen.raw_query("*IDN?")
        t.equal("the board", identity.split(",")[2], "SN0031")
        t.equal("registered", vx.registered_ports(), [gen.port])

        rm = pyvisa.ResourceManager("@py")
        for name in ("inst0", "SN0031"):
            inst = rm.open_resource("TCPIP0::127.0.0.1::%s::INSTR" % name)
            inst.timeout = 10000
            t.equal(name + ": *IDN?", inst.query("*IDN?").strip(), identity)
            inst.close()

        a = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
        b = rm.open_resource("TCPIP0::127.0.0.1::SN0031::INSTR")
        for inst in (a, b):
            inst.timeout = 10000
            inst.read_termination = "\n"

        # Every write termination the clients send ends one line.
        for term in ("", "\n", "\r\n"):
            a.write_termination = term
            a.write("FREQ 2.5 GHZ")
            t.equal("termination %r: FREQ?" % term, a.query("FREQ?"), "2500000000")
            t.equal("termination %r: no error" % term, a.query("SYST:ERR?"), '0,"No error"')
        a.write_termination = "\n"

        # The status byte is the link's own: an error queued on a shows on a only.
        a.query("*CLS;*OPC?")
        b.query("*CLS;*OPC?")
        a.write("NO:SUCH:COMMAND")
        t.equal("a's status byte", a.read_stb() & 0x04, 0x04)
        t.equal("b's status byte", b.read_stb(), 0)
        t.check("a's error", a.query("SYST:ERR?").startswith("-113"))

        # clear drops an answer nobody read.
        a.write("*IDN?")
        a.clear()
        t.equal("after clear", a.query("*OPT?"), "0")

        # An exclusive lock keeps the other session's writes from the board.
        a.lock_excl()
        b.lock_timeout = 0
        try:
            b.write("FREQ 3 GHZ")
            t.check("b's write while a holds the lock fails", False)
        except VisaIOError as e:
            # pyvisa-py reports every device_write error but the time-out as an I/O error.
            t.check("b's write while locked fails", e.error_code in (
                constants.StatusCode.error_resource_locked, constants.StatusCode.error_io),
                e.error_code)
        t.equal("the frequency under a's lock", a.query("FREQ?"), "2500000000")
        a.unlock()
        b.write("FREQ 3 GHZ")
        t.equal("b's write after the unlock", a.query("FREQ?"), "3000000000")

        # A block answer: the history as CSV text.
        csv = a.query_binary_values("STAT:HIST? 1000", datatype="B", container=bytes).decode()
        t.check("STAT:HIST? 1000 is the history's CSV", csv.startswith("time_s,utc,"), csv[:40])

        # Answers of every size around one read's worth, byte for byte those of the raw port.
        # The CSV text has line breaks of its own: read to END, not to the first newline.
        a.read_termination = None
        h = len(gen.raw_query("STAT:HIST?"))
        for size in SIZES:
            line = compose(size, h)
            if line is None:
                t.check("a line for %d bytes" % size, False)
                continue
            for _ in range(5):  # the history may take a sample between the two
                a.write(line)
                seen = a.read_raw()
                expected = gen.raw_query(line).encode() + b"\n"
                if len(expected) == size + 1 and seen == expected:
                    break
            t.equal("answer of %d bytes: length" % size, len(seen), size + 1)
            t.check("answer of %d bytes: as the raw port's" % size, seen == expected)
        a.close()
        b.close()

        # lxi-tools: a query over VXI-11, and the discovery by broadcast.
        r = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True,
                           text=True, timeout=60)
        t.equal("lxi scpi", r.stdout.strip(), identity)
        r = subprocess.run(["lxi", "discover"], capture_output=True, text=True, timeout=60)
        found = [line for line in r.stdout.splitlines() if "Found \"" in line]
        t.check("lxi discover finds it on the veth address",
                any(identity in f and ns.address in f for f in found), r.stdout)
        t.check("and on the loopback", any(identity in f and "127.0.0.1" in f for f in found),
                r.stdout)
    except Exception:  # noqa: BLE001 - told with the program's log below
        traceback.print_exc()
        t.check("the clients ran through", False)
    finally:
        rc = gen.stop()
        t.equal("exit status after SIGTERM", rc, 0)
        t.equal("registration after SIGTERM", vx.registered_ports(), [])
        gen.close()
    if t.failed:
        print(gen.text())
    return 1 if t.failed else 0


if __name__ == "__main__":
    netns.require("rpcbind", "rpcinfo", "lxi")
    netns.run(main, rpcbind=True)
