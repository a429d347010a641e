"""Private namespaces for the tests of the LAN interfaces.

A test that needs the host's portmapper, system bus or Avahi daemon must never meet the
machine's own: it runs inside a private network, mount and UTS namespace (we are root there)
with a private tmpfs on /run, loopback up, a host name of its own and one broadcast- and
multicast-capable interface (one end of a veth pair with a private address; Avahi ignores
loopback and `lxi discover` broadcasts). On request the namespace starts its own rpcbind,
system dbus-daemon and avahi-daemon, each waited for until it answers, never for a fixed time,
and stops them all at the end. Their output is kept for the failure message.

Two ways in:
  * from a test script:   netns.run(main, rpcbind=True)  -- main(ns) runs inside; the script
    re-executes itself under unshare(1) when it is not inside yet;
  * from a command line:  netns.py [--rpcbind] [--dbus] [--avahi] -- COMMAND ARGS...

When the namespaces cannot be made (not root, no unshare), the script exits with SKIP_CODE and
says why; CMake marks such a test skipped, never passed.

Standard library only; Debian's /usr/bin/python3.
"""

import argparse
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP_CODE = 77
INSIDE_MARK = "PRBS_NETNS_INSIDE"
# The interface of the namespace: its own address, broadcast on its /24. Nothing outside the
# namespace ever sees it, so one fixed private address serves every test run at once.
IFACE = "prbs0"
PEER = "prbs1"
ADDRESS = "10.77.0.1"
PREFIX = 24
HOSTNAME = "prbs-test"
UNSHARE = ["unshare", "--net", "--mount", "--uts", "--fork"]

READY_TIMEOUT = 20.0  # seconds any one daemon may take to answer
STOP_TIMEOUT = 10.0  # seconds a daemon may take to end after SIGTERM
POLL = 0.02  # seconds between two looks at a daemon that is coming up


class NamespaceError(RuntimeError):
    pass


def _run(args, timeout=10, check=True):
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        raise NamespaceError("%s did not end within %d s" % (" ".join(args), timeout)) from e
    if check and done.returncode != 0:
        raise NamespaceError("%s failed (%d): %s" %
                             (" ".join(args), done.returncode, done.stdout.decode(errors="replace")))
    return done


class Daemon:
    """One daemon of the namespace, its output in a file of the namespace's folder."""

    def __init__(self, name, args, logdir, stdout_pipe=False):
        self.name = name
        self.args = args
        self.log_path = os.path.join(logdir, name + ".log")
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE if stdout_pipe else self.log,
                                     stderr=self.log, start_new_session=True)

    def alive(self):
        return self.proc.poll() is None

    def output(self, limit=4000):
        if not self.log.closed:
            self.log.flush()
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
        except OSError:
            return ""
        return text if limit is None else text[-limit:]

    def fail(self, what):
        state = "running" if self.alive() else "exited with %s" % self.proc.returncode
        raise NamespaceError("%s %s (%s); its output:\n%s" %
                             (self.name, what, state, self.output()))

    def wait_until(self, ready, what, timeout=READY_TIMEOUT):
        """Until ready() holds; fails with the daemon's output when it exits or time runs out."""
        deadline = time.monotonic() + timeout
        while True:
            if ready():
                return
            if not self.alive():
                self.fail("exited before " + what)
            if time.monotonic() >= deadline:
                self.fail("not %s within %.0f s" % (what, timeout))
            time.sleep(POLL)

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdout:
            self.proc.stdout.close()
        self.log.close()


def _tcp_answers(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


class Namespace:
    """The inside of the namespaces: its interface, its daemons and their output."""

    address = ADDRESS
    interface = IFACE
    hostname = HOSTNAME

    def __init__(self, hostname=HOSTNAME):
        if os.environ.get(INSIDE_MARK) != "1":
            raise NamespaceError("Namespace() outside the private namespaces; use netns.run()")
        self.hostname = hostname
        self.folder = tempfile.mkdtemp(prefix="prbs_netns_")
        self.daemons = {}
        self.stopped_output = []
        # Clients find the bus at its standard place in our /run, never at an address inherited
        # from the world outside.
        os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        self._private_run()
        self._network()
        _run(["hostname", hostname])

    # -- set-up ---------------------------------------------------------------------------

    def _private_run(self):
        # unshare(1) made the mounts private; what we mount here stays in this namespace.
        _run(["mount", "-t", "tmpfs", "-o", "mode=755", "prbs-run", "/run"])
        if os.path.isdir("/var/run") and not os.path.islink("/var/run"):
            _run(["mount", "-t", "tmpfs", "-o", "mode=755", "prbs-var-run", "/var/run"])
        for d in ("/run/dbus", "/run/avahi-daemon", "/run/lock"):
            os.makedirs(d, exist_ok=True)

    def _network(self):
        _run(["ip", "link", "set", "lo", "up"])
        _run(["ip", "link", "add", IFACE, "type", "veth", "peer", "name", PEER])
        # The peer must be up for the interface to have a carrier; it carries no address, so
        # Avahi and broadcasts see one interface only.
        _run(["ip", "link", "set", PEER, "up"])
        _run(["ip", "link", "set", IFACE, "multicast", "on", "up"])
        _run(["ip", "addr", "add", "%s/%d" % (ADDRESS, PREFIX), "broadcast", "+", "dev", IFACE])
        _run(["ip", "route", "add", "224.0.0.0/4", "dev", IFACE], check=False)

    # -- daemons --------------------------------------------------------------------------

    def _start(self, name, args, **kw):
        if name in self.daemons and self.daemons[name].alive():
            raise NamespaceError("%s already runs" % name)
        d = Daemon(name, args, self.folder, **kw)
        self.daemons[name] = d
        return d

    def start_rpcbind(self):
        """The portmapper on port 111 of this namespace only (-w: warm start from its state)."""
        os.makedirs("/run/rpcbind", exist_ok=True)
        d = self._start("rpcbind", ["rpcbind", "-f", "-w"])
        d.wait_until(lambda: os.path.exists("/run/rpcbind.sock") and
                     _tcp_answers("127.0.0.1", 111), "answering on port 111")
        return d

    def start_dbus(self):
        """The system bus at /run/dbus/system_bus_socket, as Debian's system.conf sets it up."""
        for stale in ("/run/dbus/system_bus_socket", "/run/dbus/pid"):
            if os.path.exists(stale):
                os.unlink(stale)
        d = self._start("dbus", ["dbus-daemon", "--system", "--nofork", "--nopidfile",
                                 "--print-address=1"], stdout_pipe=True)
        # It prints its address once it listens.
        deadline = time.monotonic() + READY_TIMEOUT
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                d.fail("not listening within %.0f s" % READY_TIMEOUT)
            ready, _, _ = select.select([d.proc.stdout], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(d.proc.stdout.fileno(), 256)
                if not chunk:
                    d.fail("closed its output before printing its address")
                line += chunk
        d.wait_until(lambda: self.bus_name_owned("org.freedesktop.DBus"), "answering on the bus")
        return d

    def bus_name_owned(self, name):
        done = _run(["dbus-send", "--system", "--print-reply=literal", "--reply-timeout=2000",
                     "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:" + name], check=False)
        return done.returncode == 0 and b"true" in done.stdout

    def avahi_conf(self):
        path = os.path.join(self.folder, "avahi-daemon.conf")
        with open(path, "w") as f:
            f.write("[server]\nhost-name=%s\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=%s\n"
                    "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                    "[wide-area]\nenable-wide-area=no\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n" %
                    (self.hostname, IFACE))
        return path

    def avahi_answers(self):
        # A browse for a type nobody publishes ends at "all for now" once the daemon serves
        # clients; without a daemon it fails at once.
        done = _run(["avahi-browse", "--terminate", "--parsable", "--no-db-lookup",
                     "_prbs-ready._tcp"], check=False)
        return done.returncode == 0

    def start_avahi(self):
        """avahi-daemon on the namespace's interface: no chroot, no privilege drop, own config."""
        if "dbus" not in self.daemons or not self.daemons["dbus"].alive():
            self.start_dbus()
        d = self._start("avahi", ["avahi-daemon", "--no-chroot", "--no-drop-root",
                                  "--no-rlimits", "--no-proc-title", "-f", self.avahi_conf()])
        d.wait_until(lambda: self.bus_name_owned("org.freedesktop.Avahi") and
                     self.avahi_answers(), "serving clients")
        # Its host name must be established before services of others can be.
        d.wait_until(lambda: "Server startup complete" in d.output(limit=None),
                     "through its start-up")
        return d

    def stop(self, name):
        d = self.daemons.pop(name, None)
        if d:
            d.stop()
            self.stopped_output.append("--- %s (stopped) ---\n%s" % (name, d.output()))

    def restart_avahi(self):
        self.stop("avahi")
        return self.start_avahi()

    def output(self):
        """Every daemon's output, for a failure message."""
        parts = list(self.stopped_output)
        for name, d in self.daemons.items():
            parts.append("--- %s ---\n%s" % (name, d.output()))
        return "\n".join(parts)

    def close(self):
        for name in ("avahi", "dbus", "rpcbind"):
            self.stop(name)
        for name in list(self.daemons):
            self.stop(name)
        shutil.rmtree(self.folder, ignore_errors=True)


def available():
    """None when private namespaces can be made here, else the reason they cannot."""
    if shutil.which("unshare") is None:
        return "unshare(1) is not installed"
    if os.geteuid() != 0:
        return "private network namespaces need root"
    try:
        done = subprocess.run(UNSHARE + ["true"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
    except subprocess.TimeoutExpired:
        return "unshare did not return"
    if done.returncode != 0:
        return "unshare failed: " + done.stdout.decode(errors="replace").strip()
    return None


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP_CODE)


def require(*programs):
    """Skips with a clear reason when a program the test needs is not installed."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        skip("not installed: " + ", ".join(missing))


def _inside(func, rpcbind, dbus, avahi, hostname):
    ns = Namespace(hostname)
    ok = False
    try:
        if rpcbind:
            ns.start_rpcbind()
        if dbus or avahi:
            ns.start_dbus()
        if avahi:
            ns.start_avahi()
        rc = func(ns)
        ok = rc in (0, None)
        return 0 if rc is None else rc
    except NamespaceError as e:
        print("FAILED: %s" % e, flush=True)
        return 1
    finally:
        if not ok:
            print("daemon output of the namespace:\n" + ns.output(), flush=True)
        ns.close()


def run(func, rpcbind=False, dbus=False, avahi=False, hostname=HOSTNAME):
    """Runs func(ns) inside private namespaces and exits with its result (0 when it returns
    None). Outside them, re-executes the calling script under unshare(1) first."""
    if os.environ.get(INSIDE_MARK) == "1":
        sys.exit(_inside(func, rpcbind, dbus, avahi, hostname))
    reason = available()
    if reason:
        skip(reason)
    env = dict(os.environ)
    env[INSIDE_MARK] = "1"
    done = subprocess.run(UNSHARE + ["--", sys.executable] + sys.argv, env=env)
    sys.exit(done.returncode if done.returncode >= 0 else 128 - done.returncode)


def main(argv):
    p = argparse.ArgumentParser(description="Run a command inside private namespaces with its "
                                "own portmapper, system bus and Avahi daemon.")
    p.add_argument("--rpcbind", action="store_true", help="start rpcbind")
    p.add_argument("--dbus", action="store_true", help="start the system dbus-daemon")
    p.add_argument("--avahi", action="store_true", help="start avahi-daemon (and the bus)")
    p.add_argument("--hostname", default=HOSTNAME)
    p.add_argument("command", nargs=argparse.REMAINDER)
    args = p.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        p.error("no command given")

    def inside(ns):
        env = dict(os.environ)
        env.pop(INSIDE_MARK, None)
        env["PRBS_NETNS_ADDRESS"] = ns.address
        env["PRBS_NETNS_INTERFACE"] = ns.interface
        return subprocess.run(command, env=env).returncode

    run(inside, rpcbind=args.rpcbind, dbus=args.dbus, avahi=args.avahi, hostname=args.hostname)


if __name__ == "__main__":
    main(sys.argv[1:])
