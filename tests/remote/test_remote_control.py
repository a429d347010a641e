"""The remote-control port from a real client: pyvisa over its TCP socket backend, against
prbsgen running headless on the simulated board.
usage: test_remote_control.py PRBSGEN PANEL_CHANGE_TOOL CLOCKREGISTRY_CSV"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyvisa

from prbs_process import Checks, Program

binary, panel_tool, registry = sys.argv[1:4]
t = Checks()


def open_instrument(rm, program):
    inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % program.port)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 20000
    return inst


def trace_lines(path, offset=0):
    """The transfers of a trace from a byte offset on, without their time stamps (a last line
    still being written is left out)."""
    with open(path, "rb") as f:
        f.seek(offset)
        text = f.read().decode()
    return [line.split(None, 1)[1] for line in text[:text.rfind("\n") + 1].splitlines()
            if " " in line]


def contains(lines, part):
    return any(lines[i:i + len(part)] == part for i in range(len(lines) - len(part) + 1))


program = Program(binary, registry)
try:
    program.wait_for_board()
    rm = pyvisa.ResourceManager("@py")
    inst = open_instrument(rm, program)

    t.equal("identity", inst.query("*IDN?"), "ZORV,ZORV20-C,SN0031,1.3.0")
    t.equal("empty error queue", inst.query("SYST:ERR?"), '0,"No error"')
    t.equal("default frequency in Hz", inst.query("FREQ?"), "10000000000")

    for written in ("FREQ 1.234 GHZ", "SOUR:FREQ:CW 1234 MHZ", "freq 1.234E9"):
        inst.write("FREQ 2GHZ")
        inst.write(written)
        t.equal(written + " then FREQ?", inst.query("FREQ?"), "1234000000")
    t.equal("several queries on one line", inst.query("FREQ:STEP 10MHZ;STEP?;:PATT?"),
            "10000000;PRBS7")

    # Refused: out of range changes nothing and is queued with its code.
    inst.write("FREQ 30 GHZ")
    t.equal("out of range", inst.query("SYST:ERR?"), '-222,"Data out of range"')
    t.equal("frequency unchanged", inst.query("FREQ?"), "1234000000")
    inst.write("FROB 1;FREQ:STEP 20MHZ")
    inst.write("FREQ")
    t.equal("undefined header", inst.query("SYST:ERR?"), '-113,"Undefined header"')
    t.equal("missing parameter", inst.query("SYST:ERR?"), '-109,"Missing parameter"')
    t.equal("queue drained", inst.query("SYST:ERR?"), '0,"No error"')
    t.equal("the rest of the line ran", inst.query("FREQ:STEP?"), "20000000")

    # A second connection has its own error queue.
    other = open_instrument(rm, program)
    other.write("FROB")
    t.equal("queues are per connection", inst.query("SYST:ERR:COUN?"), "0")
    t.equal("the other connection's error", other.query("SYST:ERR?"), '-113,"Undefined header"')
    other.close()

    # The same change made remotely and on the panel puts the same bytes on the wire.
    # A reset leaves the outputs off; they are turned on before the comparison.
    inst.write("*RST")
    t.equal("reset done", inst.query("*OPC?"), "1")
    t.equal("reset leaves the outputs off", inst.query("OUTP?"), "0")
    inst.write("OUTP ON")
    t.equal("reset frequency", inst.query("FREQ?"), "10000000000")
    inst.write("FREQ 5.5 GHZ")
    t.equal("operation complete", inst.query("*OPC?"), "1")
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "clockregistry.csv"), "wb") as dst, open(registry, "rb") as src:
            dst.write(src.read())
        panel_trace = os.path.join(d, "panel.log")
        subprocess.run([os.path.abspath(panel_tool), panel_trace, "5.5"], cwd=d, check=True, timeout=60)
        panel = trace_lines(panel_trace)
    t.check("the panel change was traced", len(panel) > 10, len(panel))
    # The supervisor's lock polls may come before or after; the change itself is one piece.
    # The trace reaches the file in blocks, within 100 ms of the transfers.
    deadline = time.monotonic() + 10
    while True:
        remote = trace_lines(program.trace)
        found = contains(remote, panel)
        if found or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    t.check("remote frequency change puts the panel's bytes on the wire", found,
            (len(remote), len(panel)))

    # Settings files stay in the working folder.
    inst.write('MMEM:STOR:STAT "rack.cfg"')
    t.equal("store", inst.query("SYST:ERR?"), '0,"No error"')
    t.check("stored in the working folder", os.path.isfile(os.path.join(program.workdir,
                                                                        "rack.cfg")))
    inst.write('MMEM:STOR:STAT "../rack.cfg"')
    t.check("a folder part is refused", inst.query("SYST:ERR?").startswith('-257,"File name error'))
    inst.write('MMEM:LOAD:STAT "nothing.cfg"')
    t.check("a missing file", inst.query("SYST:ERR?").startswith('-256,"File name not found'))
    inst.write("FREQ 3GHZ")
    inst.write('MMEM:LOAD:STAT "rack.cfg"')
    t.equal("loaded back", inst.query("FREQ?;:SYST:ERR?"), '5500000000;0,"No error"')

    inst.write("FREQ 6.25 GHZ")
    t.equal("last change done", inst.query("*OPC?"), "1")
    inst.close()
    rm.close()

    # Headless ends on SIGTERM with the usual save.
    rc = program.stop()
    t.equal("SIGTERM ends the program normally", rc, 0)
    with open(os.path.join(program.workdir, "settings.cfg")) as f:
        saved = f.read()
    t.check("the remote frequency was saved", "FREQUENCY 6.25" in saved, saved)
finally:
    program.close()

# One instance per board: programs for two serial numbers run side by side, a second one for
# the same serial is refused, and a named board that is absent is never brought up.
runtime = tempfile.mkdtemp(prefix="prbs_scpi_run_")
first = Program(binary, registry, ["--serial", "SN0031"], runtime_dir=runtime)
second = Program(binary, registry, ["--simulate=D", "--serial", "SN0032"], runtime_dir=runtime)
absent = Program(binary, registry, ["--serial", "SN0099"], runtime_dir=runtime)
try:
    first.wait_for_board()
    second.wait_for_board()
    with first.connect() as a, second.connect() as b, absent.connect() as c:
        t.equal("first board", first.query(a, "*IDN?"), "ZORV,ZORV20-C,SN0031,1.3.0")
        t.equal("second board", second.query(b, "*IDN?"), "ZORV,ZORV20-D,SN0032,1.3.0")
        t.equal("an absent board is not brought up", absent.query(c, "*IDN?;:STAT:BOAR?"),
                "ZORV,ZORV20,0,1.3.0;0")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    with tempfile.TemporaryDirectory() as d:
        again = subprocess.run([os.path.abspath(binary), "--headless", "--simulate", "--serial",
                                "SN0031"], cwd=d, env=env, capture_output=True, timeout=60)
    t.equal("a second instance for the same board is refused", again.returncode, 1)
    t.equal("the others end normally", [p.stop() for p in (first, second, absent)], [0, 0, 0])
finally:
    for p in (first, second, absent):
        p.close()
    shutil.rmtree(runtime, ignore_errors=True)

sys.exit(t.finish())
