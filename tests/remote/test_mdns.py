"""--mdns against a real Avahi daemon: the program headless on simulated boards, inside private
namespaces (tests/support/netns.py) with their own system bus and avahi-daemon, looked at with
avahi-browse and lxi-tools as a rack's software sees it.
usage: test_mdns.py SCENARIO PRBSGEN CLOCKREGISTRY_CSV
  SCENARIO: announce | restart | no-daemon | loopback | lxi | lxi-vxi11"""

import os
import re
import select
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))

import netns  # noqa: E402
from prbs_process import Checks, Program  # noqa: E402

SCENARIOS = ("announce", "restart", "no-daemon", "loopback", "lxi", "lxi-vxi11")
scenario, binary, registry = sys.argv[1:4]
if scenario not in SCENARIOS:
    sys.exit("unknown scenario %r" % scenario)

BROWSE_DEADLINE = 30.0  # seconds for the network to show what is asked
SCPI_RAW = "_scpi-raw._tcp"


class Instance(Program):
    """The program with --mdns, its standard error kept and read as it comes."""

    def __init__(self, variant="C", scpi="0.0.0.0:0", extra=()):
        args = ["--simulate=%s" % variant, "--mdns"] + list(extra)
        if scpi:
            args.append("--scpi=" + scpi)
        super().__init__(binary, registry, args)

    def drain(self, timeout=0.0):
        if self.proc.stderr.closed:
            return False
        ready, _, _ = select.select([self.proc.stderr], [], [], timeout)
        if ready:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            self.stderr += chunk
            return bool(chunk)
        return False

    def wait_for_output(self, pattern, timeout=BROWSE_DEADLINE):
        """Until standard error shows pattern; the text, or None after the deadline."""
        deadline = time.monotonic() + timeout
        while True:
            m = re.search(pattern, self.stderr.decode(errors="replace"))
            if m:
                return m.group(0)
            left = deadline - time.monotonic()
            if left <= 0 or not self.alive():
                return None
            if not self.drain(min(left, 0.5)) and not self.alive():
                return None

    def mdns_lines(self):
        self.drain()
        return [line for line in self.stderr.decode(errors="replace").splitlines()
                if "mDNS" in line]

    def identity(self):
        with self.connect() as s:
            return self.query(s, "*IDN?")


def unescape(label):
    """avahi-browse -p writes a name's bytes outside letters and digits as \\DDD (decimal)."""
    out = bytearray()
    i = 0
    raw = label.encode()
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and raw[i + 1:i + 4].isdigit() and len(raw[i + 1:i + 4]) == 3:
            out.append(int(raw[i + 1:i + 4]))
            i += 4
        elif raw[i:i + 1] == b"\\" and i + 1 < len(raw):
            out.append(raw[i + 1])
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return out.decode(errors="replace")


def parse_browse_line(line, seen):
    """Applies one line of avahi-browse -rp to seen: {name: (port, {txt})}."""
    f = line.split(";")
    if f[0] == "=" and len(f) >= 10:
        txt = dict(item.split("=", 1) for item in re.findall(r'"((?:[^"\\]|\\.)*)"', f[9])
                   if "=" in item)
        seen[unescape(f[3])] = (int(f[8]), txt)
    elif f[0] == "-" and len(f) >= 4:
        seen.pop(unescape(f[3]), None)


def browse(stype):
    """What one avahi-browse -rpt pass shows of a service type now."""
    done = subprocess.run(["avahi-browse", "-rpt", stype], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=30)
    seen = {}
    for line in done.stdout.decode(errors="replace").splitlines():
        parse_browse_line(line, seen)
    return seen


class Browser:
    """A running avahi-browse -rp: the services of a type as they come and go."""

    def __init__(self, stype):
        self.proc = subprocess.Popen(["avahi-browse", "-rp", stype], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.seen = {}
        self.buf = b""
        self.lines = []

    def until(self, ok, timeout=BROWSE_DEADLINE):
        """Reads events until ok(seen) holds; what it saw either way."""
        deadline = time.monotonic() + timeout
        while not ok(self.seen):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                break
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                break  # avahi-browse ended (its daemon went away)
            self.buf += chunk
            *whole, self.buf = self.buf.split(b"\n")
            for line in whole:
                self.lines.append(line.decode(errors="replace"))
                parse_browse_line(self.lines[-1], self.seen)
        return dict(self.seen)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


def browse_until(stype, ok):
    """A browser of its own, until ok(seen) holds; what it saw either way."""
    b = Browser(stype)
    try:
        return b.until(ok)
    finally:
        b.close()


def txt_of(idn):
    manufacturer, model, serial, firmware = idn.split(",")
    return {"Manufacturer": manufacturer, "Model": model, "SerialNumber": serial,
            "FirmwareVersion": firmware}


def started(t, variant="C", **kw):
    p = Instance(variant, **kw)
    p.wait_for_board()
    return p


def announce(ns, t, programs):
    """Each board under "<model> <serial>" with its identity in TXT, a second instance of the
    same board renamed, and SIGTERM withdrawing each instance's service and no other's."""
    browser = Browser(SCPI_RAW)
    try:
        a = started(t, "C")
        programs.append(a)
        idn_a = a.identity()
        name_a = "%s %s" % tuple(idn_a.split(",")[1:3])
        t.equal("instance name of the C board", name_a, "ZORV20-C SN0031")
        seen = browser.until(lambda s: name_a in s)
        t.equal("announced port and TXT", seen.get(name_a), (a.port, txt_of(idn_a)))

        # The same board's serial in a second instance (a private runtime folder lets it run).
        b = started(t, "C")
        programs.append(b)
        renamed = b.wait_for_output(r'renamed "[^"]*"')
        t.check("the second instance says it was renamed", renamed is not None, b.mdns_lines())
        seen = browser.until(lambda s: len(s) >= 2)
        others = {n: v[0] for n, v in seen.items() if n != name_a}
        t.equal("the first keeps its name and port", seen.get(name_a, (None,))[0], a.port)
        t.equal("the second under the alternative name", others, {name_a + " #2": b.port})

        d = started(t, "D")
        programs.append(d)
        idn_d = d.identity()
        seen = browser.until(lambda s: "ZORV20-D SN0032" in s)
        t.equal("the D board under its own name", seen.get("ZORV20-D SN0032"),
                (d.port, txt_of(idn_d)))

        # SIGTERM: that instance's service goes, the others stay.
        t.equal("first instance ends cleanly", a.stop(), 0)
        seen = browser.until(lambda s: name_a not in s)
        t.check("SIGTERM withdrew the first instance's service", name_a not in seen, seen)
        t.equal("the others stay", sorted(v[0] for v in seen.values()), sorted([b.port, d.port]))
        for p in (b, d):
            t.equal("instance ends cleanly", p.stop(), 0)
        seen = browser.until(lambda s: not s)
        t.equal("nothing left after SIGTERM", seen, {})
        t.equal("nor for a browser that starts now", browse(SCPI_RAW), {})
    finally:
        browser.close()


def restart(ns, t, programs):
    """A daemon that restarts gets the services again; one that is gone is waited for."""
    a = started(t, "C")
    programs.append(a)
    name = "ZORV20-C SN0031"
    t.check("announced", name in browse_until(SCPI_RAW, lambda s: name in s))
    ns.restart_avahi()
    seen = browse_until(SCPI_RAW, lambda s: name in s)
    t.equal("announced again after a restart", seen.get(name, (None,))[0], a.port)

    ns.stop("avahi")
    gone = a.wait_for_output(r"mDNS: the Avahi daemon went away[^\n]*")
    t.check("says the daemon went away", gone is not None, a.mdns_lines())
    t.check("still serves SCPI", a.identity().startswith("ZORV,ZORV20-C,"))
    ns.start_avahi()
    seen = browse_until(SCPI_RAW, lambda s: name in s)
    t.equal("announced once the daemon is back", seen.get(name, (None,))[0], a.port)
    # Once for each departure (the restart and the stop), not once per attempt to reconnect.
    t.equal("each departure said once", len([x for x in a.mdns_lines() if "went away" in x]), 2)
    t.equal("ends cleanly", a.stop(), 0)


def no_daemon(ns, t, programs):
    """Without Avahi (a bus without the daemon, then no bus at all): one message, SCPI served."""
    for case in ("system bus, no avahi-daemon", "no system bus"):
        if case == "no system bus":
            ns.stop("dbus")
        p = started(t, "C")
        programs.append(p)
        t.check(case + ": serves SCPI", p.identity().startswith("ZORV,ZORV20-C,SN0031,"))
        # The message comes at start-up, before the board's first look is done with.
        p.wait_for_output(r"mDNS: [^\n]*\n", timeout=10)
        lines = p.mdns_lines()
        t.equal(case + ": one message", len(lines), 1)
        t.check(case + ": it says Avahi is missing and the program goes on",
                len(lines) == 1 and ("no Avahi daemon" in lines[0] or
                                     "cannot reach Avahi" in lines[0]), lines)
        if case == "system bus, no avahi-daemon":
            # A daemon that starts later gets the services without a restart of the program.
            ns.start_avahi()
            seen = browse_until(SCPI_RAW, lambda s: "ZORV20-C SN0031" in s)
            t.equal(case + ": announced once a daemon starts",
                    seen.get("ZORV20-C SN0031", (None,))[0], p.port)
            ns.stop("avahi")
        t.equal(case + ": ends cleanly", p.stop(), 0)


def loopback(ns, t, programs):
    """A port on loopback is reached by no other host: not announced, and said so once."""
    p = started(t, "C", scpi="127.0.0.1:0")
    programs.append(p)
    said = p.wait_for_output(r"mDNS: _scpi-raw._tcp is not announced[^\n]*")
    t.check("says why the port is not announced", said is not None and "127.0.0.1" in said,
            p.mdns_lines())
    seen = browse(SCPI_RAW)
    t.equal("nothing announced", seen, {})
    t.equal("ends cleanly", p.stop(), 0)


def lxi_discover(ns, t, programs, vxi11):
    """lxi-tools' mDNS discovery lists the board with its services; with the web page, its
    LXI identification and the page itself are announced on the web port."""
    extra = ["--vxi11=0.0.0.0", "--http=0.0.0.0:0"] if vxi11 else []
    p = started(t, "C", extra=extra)
    programs.append(p)
    name = "ZORV20-C SN0031"
    browse_until(SCPI_RAW, lambda s: name in s)
    if vxi11:
        browse_until("_vxi-11._tcp", lambda s: name in s)
        said = p.wait_for_output(r"web page at http://[^ ]*:\d+/")
        t.check("the web page says its port", said is not None, p.stderr[-2000:])
        web_port = int(re.search(r":(\d+)/$", said).group(1)) if said else -1
        for stype in ("_lxi._tcp", "_http._tcp"):
            seen = browse_until(stype, lambda s: name in s)
            t.equal(stype + " on the web port", seen.get(name, (None,))[0], web_port)
    out = subprocess.run(["lxi", "discover", "-m"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=60).stdout.decode(errors="replace")
    t.check("lxi discover -m names the board at the namespace's address",
            'Found "%s" on address %s' % (name, ns.address) in out, out)
    t.check("with the raw SCPI port", "scpi-raw service on port %d" % p.port in out, out)
    if vxi11:
        t.check("and the VXI-11 service", re.search(r"vxi-11 service on port \d+", out)
                is not None, out)
    t.equal("ends cleanly", p.stop(), 0)


def supports(option):
    done = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=30)
    return ("--" + option) in done.stdout.decode(errors="replace")


def inside(ns):
    t = Checks()
    programs = []
    try:
        if scenario == "announce":
            announce(ns, t, programs)
        elif scenario == "restart":
            restart(ns, t, programs)
        elif scenario == "no-daemon":
            no_daemon(ns, t, programs)
        elif scenario == "loopback":
            loopback(ns, t, programs)
        else:
            lxi_discover(ns, t, programs, scenario == "lxi-vxi11")
    except Exception as e:  # a failure of the harness or the program, shown with its output
        t.check("scenario ran to its end", False, repr(e))
    finally:
        for p in programs:
            if t.failed:
                p.drain()
                print("--- program output ---\n" + p.stderr.decode(errors="replace")[-3000:])
            p.close()
    return t.finish()


if __name__ == "__main__":
    needed = ["avahi-daemon", "avahi-browse", "dbus-daemon"]
    if scenario.startswith("lxi"):
        needed.append("lxi")
    netns.require(*needed)
    if scenario == "lxi-vxi11" and not supports("vxi11"):
        netns.skip("this build of prbsgen has no --vxi11 yet; lxi discover -m is checked for "
                   "the raw SCPI port alone (scenario lxi)")
    netns.run(inside, rpcbind=scenario == "lxi-vxi11", dbus=True, avahi=scenario != "no-daemon")
