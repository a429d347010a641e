"""The list mode in the running program, over real sockets and its own timers: INIT;*OPC?
answers once the list has run, LIST:RESult? gives a block of its record, and while a
connection waits on *OPC? another one is served and can stop the list with ABORt.
usage: test_list_mode.py PRBSGEN CLOCKREGISTRY_CSV"""

import select
import sys

from prbs_process import Checks, Program, read_line

binary, registry = sys.argv[1:3]
t = Checks()


def read_block(sock, timeout=10):
    """A definite-length block and the line's terminator after it."""
    sock.settimeout(timeout)
    data = b""
    while len(data) < 2 or len(data) < 2 + int(data[1:2]):
        data += sock.recv(4096)
    digits = int(data[1:2])
    length = int(data[2:2 + digits])
    while len(data) < 2 + digits + length + 1:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed inside a block")
        data += chunk
    return data[2 + digits:2 + digits + length].decode(), data[2 + digits + length:]


program = Program(binary, registry)
try:
    program.wait_for_board()
    with program.connect() as a, program.connect() as b:
        q = program.query
        a.sendall(b"OUTP ON;:FREQ:MODE LIST;:LIST:FREQ 2GHZ,3GHZ,4GHZ;:LIST:DWEL 0.05\n")
        t.equal("INIT;*OPC? answers once the list has run", q(a, "INIT;*OPC?", 30), "1")
        t.equal("the last point stays in effect", q(a, "FREQ?"), "4000000000")
        a.sendall(b"LIST:RES?\n")
        text, rest = read_block(a)
        t.equal("the block ends its line", rest, b"\n")
        lines = text.splitlines()
        t.check("the record's header comes first", lines[0].startswith("step,repetition,"), lines[0])
        rows = [line.split(",") for line in lines[1:]]
        t.equal("one line per step", [r[0] for r in rows], ["1", "2", "3"])
        t.equal("every step locked", [r[-1] for r in rows], ["1", "1", "1"])
        starts = [float(r[11]) for r in rows]
        t.check("the dwells start one after the other", starts == sorted(starts), starts)
        t.equal("no error", q(a, "SYST:ERR?"), '0,"No error"')

        # A long list: A waits on its *OPC?, B is served meanwhile and stops it.
        a.sendall(b"LIST:DWEL 3600;:INIT;*OPC?\nLIST:POIN?\n")
        sweeping = False
        for _ in range(200):
            if int(q(b, "STAT:OPER:COND?")) & 8:
                sweeping = True
                break
        t.check("the list runs (OPERation bit 3)", sweeping)
        # Its first step comes on the program's next turn; B sees it arrive.
        first = False
        for _ in range(200):
            if q(b, "FREQ?") == "2000000000":
                first = True
                break
        t.check("another connection is served while the list runs", first)
        ready, _, _ = select.select([a], [], [], 0.2)
        t.check("the waiting connection has no answer yet", not ready)
        b.sendall(b"ABOR\n")
        # Both answers may come in one segment: the lines are split here.
        got = ""
        while got.count("\n") < 2:
            got += read_line(a, 30) + "\n"
        first, second = got.split("\n")[:2]
        t.equal("ABORt from another connection ends the wait", first, "1")
        t.equal("the waiting connection's next line runs after it", second, "3")
        t.equal("the point in effect stays", q(b, "FREQ?"), "2000000000")
finally:
    program.stop()
    program.close()
sys.exit(t.finish())
