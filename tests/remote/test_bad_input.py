"""Bad clients never disturb the others, the program or the board: too many connections,
over-long and endless lines, binary bytes, a client that hangs up mid-line, one that never
reads its answers.
usage: test_bad_input.py PRBSGEN CLOCKREGISTRY_CSV"""

import signal
import select
import socket
import sys
import time

from prbs_process import Checks, Program, read_line

binary, registry = sys.argv[1:3]
t = Checks()


def closed_by_peer(sock, timeout=10):
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


program = Program(binary, registry)
try:
    program.wait_for_board()
    q = program.query

    # At most four clients; a fifth is closed as soon as it is accepted. The server learns that
    # wait_for_board's connection has gone only when it reads its end, which may come after the
    # next connections are accepted: until then one of four new clients can be the fifth.
    def four_answering_clients():
        for _ in range(50):
            cs = [program.connect() for _ in range(4)]
            try:
                if all(q(c, "*OPC?") == "1" for c in cs):
                    return cs
            except (ConnectionError, OSError):
                pass
            for c in cs:
                c.close()
            time.sleep(0.1)
        return None

    clients = four_answering_clients()
    t.check("four clients answer", clients is not None)
    fifth = program.connect()
    t.check("a fifth client is closed at once", closed_by_peer(fifth))
    fifth.close()
    t.equal("the four still answer", [q(c, "*OPC?") for c in clients], ["1"] * 4)
    a, b = clients[0], clients[1]
    for c in clients[2:]:
        c.close()
    # The freed places can be taken again (once the program has seen the hang-ups).
    deadline = time.monotonic() + 30
    while True:
        again = program.connect()
        try:
            ok = q(again, "*OPC?", timeout=10) == "1"
        except (ConnectionError, OSError):
            ok = False
        again.close()
        if ok or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    t.check("a place freed by a hang-up is given again", ok)

    # A line over 4 KiB is refused whole: none of it runs, not even its first command.
    q(a, "FREQ 2GHZ;*OPC?")
    a.sendall(b"FREQ 3GHZ;" + b"X" * 5000 + b"\n")
    t.equal("too much data", q(a, "SYST:ERR?"), '-223,"Too much data;line longer than 4096 bytes"')
    t.equal("nothing of the long line ran", q(a, "FREQ?"), "2000000000")
    a.sendall(b"FREQ 3GHZ;*OPC;" + b" " * (4096 - 15) + b"\n")
    t.equal("a line of exactly 4 KiB runs", q(a, "FREQ?;:SYST:ERR?"), '3000000000;0,"No error"')

    # Binary bytes, NUL bytes and garbage: errors for that client, nothing else.
    a.sendall(bytes(range(256)) + b"\n\x00\x00\x00\n\xff\xfe;;;:::\n")
    errors = []
    while True:
        e = q(a, "SYST:ERR?")
        if e.startswith("0,"):
            break
        errors.append(e)
    t.check("garbage gives command errors", errors and all(e.startswith("-1") for e in errors),
            errors)
    t.equal("the other client is undisturbed", q(b, "*IDN?"), "ZORV,ZORV20-C,SN0031,1.3.0")
    t.equal("the board is undisturbed", q(b, "STAT:BOAR?;:FREQ?"), "1;3000000000")

    # An endless line: the sender's bytes are thrown away while the others are served.
    chunk = b"Y" * 65536
    a.setblocking(False)
    sent = 0
    for _ in range(64):
        try:
            sent += a.send(chunk)
        except BlockingIOError:
            break
        if sent >= 4 * 1024 * 1024:
            break
    a.setblocking(True)
    t.equal("served during an endless line", q(b, "*OPC?"), "1")
    a.sendall(b"\nFREQ?\n")
    t.equal("the endless line ends with -223", read_line(a, 30), "3000000000")
    t.equal("its error", q(a, "SYST:ERR?"), '-223,"Too much data;line longer than 4096 bytes"')

    # A shell one-liner: send and hang up at once; the command still runs.
    s = program.connect()
    s.sendall(b"FREQ 4.5GHZ")  # no terminator either
    s.shutdown(socket.SHUT_WR)
    closed_by_peer(s)
    s.close()
    t.equal("a command sent before hanging up runs", q(b, "*OPC?;:FREQ?"), "1;4500000000")

    # A client that hangs up mid-line, and one that never reads its answers.
    s = program.connect()
    s.sendall(b"FREQ 7GH")
    s.close()
    # A small receive buffer, set before connecting so that the window follows it.
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", program.port))
    s.setblocking(False)
    flood = b"*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n" * 2000
    # Bounded by the work asked, not by time: the answers to 16 MiB of queries are many times
    # what the program keeps for a client that does not read (1 MiB of its own and a 64 KiB
    # socket buffer), so it must have dropped the client before they are all sent, however
    # slowly the lines run. Should TCP hold the queries back on the way (both windows shut),
    # the program drops the client once its answers have waited 30 s untaken; the wait for
    # the socket is only a guard against a hang.
    dropped = False
    sent = 0
    while sent < 16 * 1024 * 1024 and not dropped:
        try:
            sent += s.send(flood)
        except BlockingIOError:
            select.select([], [s], [], 120)
        except (ConnectionResetError, BrokenPipeError):
            dropped = True
    s.close()
    t.check("a client that never reads is dropped", dropped)
    t.equal("others still served", q(b, "FREQ?"), "4500000000")
    t.check("still running", program.alive())

    a.close()
    b.close()
    t.equal("SIGINT ends the program normally", program.stop(signal.SIGINT), 0)
finally:
    program.close()

sys.exit(t.finish())
