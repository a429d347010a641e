"""--vxi11 on a host without a portmapper, in a private network: one clear message on standard
error, and the program runs on: the raw port answers, and the VXI-11 port answers a client
that is given it (a NULL call and a create_link over plain RPC records).

Usage: test_vxi11_no_portmapper.py PRBSGEN CLOCKREGISTRY"""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns  # noqa: E402
import vxi11_instance as vx  # noqa: E402

CORE = 0x0607AF


def rpc(sock, xid, procedure, args=b""):
    """One call on the core channel and its reply's accept status and results."""
    call = struct.pack(">10I", xid, 0, 2, CORE, 1, procedure, 0, 0, 0, 0) + args
    sock.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
    mark = sock.recv(4, socket.MSG_WAITALL)
    length = struct.unpack(">I", mark)[0] & 0x7FFFFFFF
    reply = sock.recv(length, socket.MSG_WAITALL)
    got_xid, _, replied, _, _, accept = struct.unpack(">6I", reply[:24])
    return (got_xid == xid and replied == 0), accept, reply[24:]


def main(ns):
    del ns
    binary, registry = sys.argv[1], sys.argv[2]
    t = vx.Checks()
    gen = vx.Instance(binary, registry, "C")
    try:
        gen.wait_for_board()
        said = vx.until(lambda: "no portmapper" in gen.text())
        t.check("one clear message", said and gen.text().count("no portmapper") == 1,
                gen.text()[-600:])
        t.equal("the raw port runs on", gen.raw_query("*IDN?").split(",")[2], "SN0031")
        with socket.create_connection(("127.0.0.1", gen.port), timeout=vx.PATIENCE) as s:
            ok, accept, _ = rpc(s, 1, 0)
            t.check("the VXI-11 port answers a NULL call", ok and accept == 0)
            name = b"inst0"
            args = struct.pack(">iII", 1, 0, 0) + struct.pack(">I", len(name)) + name + b"\0" * 3
            ok, accept, results = rpc(s, 2, 10, args)
            error, lid = struct.unpack(">iI", results[:8])
            t.check("and links to inst0", ok and accept == 0 and error == 0 and lid > 0,
                    (accept, error))
    finally:
        t.equal("exit status after SIGTERM", gen.stop(), 0)
        if t.failed:
            print(gen.text())
        gen.close()
    return 1 if t.failed else 0


if __name__ == "__main__":
    netns.require("rpcinfo")
    netns.run(main, rpcbind=False)
