"""The namespace harness itself: the daemons it starts answer inside, a restarted Avahi daemon
serves again, and nothing of them reaches the machine's own /run or network."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402


DAEMON_FILES = ("/run/rpcbind.sock", "/run/rpcbind.lock", "/run/dbus/system_bus_socket",
                "/run/avahi-daemon/socket", "/run/avahi-daemon/pid")


def outside_view():
    """What the machine outside shows of the daemons' files and of the harness's interface."""
    files = {f: os.path.exists(f) and os.stat(f).st_ino for f in DAEMON_FILES}
    links = subprocess.run(["ip", "-o", "link"], stdout=subprocess.PIPE, check=True).stdout
    return files, links.count(b"prbs0")


def inside(ns):
    failures = []

    def check(name, ok, seen=None):
        if not ok:
            failures.append("%s (seen: %r)" % (name, seen))

    check("/run is a fresh tmpfs", set(os.listdir("/run")) <= {"dbus", "avahi-daemon", "lock",
          "rpcbind", "rpcbind.sock", "rpcbind.lock"}, os.listdir("/run"))
    check("own host name", os.uname().nodename == ns.hostname, os.uname().nodename)
    flags = subprocess.run(["ip", "-o", "link", "show", ns.interface],
                           stdout=subprocess.PIPE, check=True).stdout.decode()
    check("broadcast and multicast interface", "BROADCAST" in flags and "MULTICAST" in flags
          and "LOWER_UP" in flags, flags)
    addr = subprocess.run(["ip", "-o", "-4", "addr", "show", ns.interface],
                          stdout=subprocess.PIPE, check=True).stdout.decode()
    check("private address with broadcast", ns.address in addr and " brd " in addr, addr)
    rpc = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], stdout=subprocess.PIPE, timeout=10)
    check("rpcbind answers", rpc.returncode == 0 and b"portmapper" in rpc.stdout, rpc.stdout)

    for round_ in ("first start", "after a restart"):
        pub = subprocess.Popen(["avahi-publish", "-s", "harness probe", "_prbs-probe._tcp",
                                "4242", "k=v"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seen = ""
        try:
            # avahi-publish says so once the name is established; then a browse must find it.
            line = pub.stdout.readline().decode()
            check("published " + round_, "Established" in line, line)
            seen = subprocess.run(["avahi-browse", "-rpt", "_prbs-probe._tcp"],
                                  stdout=subprocess.PIPE, timeout=20).stdout.decode()
        finally:
            pub.terminate()
            pub.wait(10)
            pub.stdout.close()
        check("browse sees it " + round_, ";4242;" in seen and '"k=v"' in seen, seen)
        if round_ == "first start":
            ns.restart_avahi()

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if os.environ.get(netns.INSIDE_MARK) == "1":
        netns.run(inside, rpcbind=True, avahi=True)
    netns.require("unshare", "ip", "rpcbind", "rpcinfo", "dbus-daemon", "avahi-daemon",
                  "avahi-browse", "avahi-publish")
    before = outside_view()
    # The harness exits through sys.exit; catch it to look at the world outside afterwards.
    try:
        netns.run(inside, rpcbind=True, avahi=True)
    except SystemExit as e:
        rc = e.code
    after = outside_view()
    if rc == 0 and after != before:
        print("FAILED: the machine's daemon files or links changed: %r -> %r" % (before, after))
        rc = 1
    sys.exit(rc)
