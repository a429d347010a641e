"""Debian's Prometheus scrapes the program's /metrics: a private server on a loopback port this
test picks, with its own configuration and storage folder, stopped at the end. Its query API
answers the frequency and the lock the program holds, and follows a change made over SCPI.
Also: a start without --http maps neither the web module nor libmicrohttpd (nor Qt Network),
a start with it maps both."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prbs_process import Checks, Program  # noqa: E402
from web_support import get, mapped_objects, start_with_web  # noqa: E402


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(prom, expr):
    url = prom + "/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            body = json.loads(r.read().decode())
    except OSError:
        return None
    result = body.get("data", {}).get("result", [])
    return float(result[0]["value"][1]) if result else None


def wait_for(what, test, timeout=60):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = test()
        if last:
            return last
        time.sleep(0.2)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


def main(binary, registry):
    checks = Checks()

    plain = Program(binary, registry)
    try:
        objects = mapped_objects(plain.proc.pid)
        for name in ("prbsgen-web.so", "libmicrohttpd", "libQt6Network"):
            checks.check("a start without --http maps no " + name,
                         not any(o.startswith(name) for o in objects), sorted(objects))
    finally:
        plain.stop()
        plain.close()

    # A password file others may read is refused by name, and the web port stays closed.
    scratch = tempfile.mkdtemp(prefix="prbs_web_password_")
    try:
        password = os.path.join(scratch, "password")
        with open(password, "w") as f:
            f.write("rack-password\n")
        os.chmod(password, 0o644)
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch)
        env.pop("DISPLAY", None)
        shutil.copy(registry, os.path.join(scratch, "clockregistry.csv"))
        r = subprocess.run([os.path.abspath(binary), "--headless", "--simulate",
                            "--http=0.0.0.0:0", "--http-password-file", password],
                           cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        err = r.stderr.decode(errors="replace")
        checks.equal("a readable password file ends the start", r.returncode, 1)
        checks.check("the refusal names the file", password in err and "others" in err, err)
        checks.check("the web port stays closed", "web page at" not in err, err)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    prog, base = start_with_web(binary, registry)
    folder = tempfile.mkdtemp(prefix="prbs_prometheus_")
    prometheus = None
    try:
        objects = mapped_objects(prog.proc.pid)
        for name in ("prbsgen-web.so", "libmicrohttpd"):
            checks.check("a start with --http maps " + name,
                         any(o.startswith(name) for o in objects), sorted(objects))
        prog.wait_for_board()
        status, headers, text = get(base + "/metrics")
        checks.equal("metrics status", status, 200)
        checks.check("metrics content type", headers["Content-Type"].startswith("text/plain"),
                     headers)

        port = free_loopback_port()
        target = base.split("//", 1)[1]
        with open(os.path.join(folder, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: prbsgen\n    static_configs:\n"
                    "      - targets: ['%s']\n" % target)
        prometheus = subprocess.Popen(
            ["/usr/bin/prometheus", "--config.file=" + os.path.join(folder, "prometheus.yml"),
             "--storage.tsdb.path=" + os.path.join(folder, "data"),
             "--web.listen-address=127.0.0.1:%d" % port, "--log.level=warn"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(folder, "prometheus.log"), "w"))
        prom = "http://127.0.0.1:%d" % port
        scpi = prog.connect()
        prog.query(scpi, "FREQ 3.5 GHZ;*OPC?")
        checks.equal("frequency through Prometheus",
                     wait_for("the first scrape",
                              lambda: query(prom, "prbsgen_frequency_hertz") == 3.5e9 and 3.5e9),
                     3.5e9)
        checks.equal("lock through Prometheus", query(prom, "prbsgen_synthesizer_locked"), 1.0)
        checks.equal("board through Prometheus", query(prom, "prbsgen_board_connected"), 1.0)
        checks.equal("the scrape is up", query(prom, 'up{job="prbsgen"}'), 1.0)
        prog.query(scpi, "FREQ 12 GHZ;*OPC?")
        wait_for("the change", lambda: query(prom, "prbsgen_frequency_hertz") == 12e9)
        checks.check("remote lines counted per interface",
                     (query(prom, 'prbsgen_remote_commands_total{interface="socket"}') or 0) >= 3)
        idn = prog.query(scpi, "*IDN?").split(",")
        checks.equal("info labels as *IDN? gives them",
                     query(prom, 'prbsgen_info{serial="%s",model="%s",version="%s"}' %
                           (idn[2], idn[1], idn[3])), 1.0)
        scpi.close()
    finally:
        if prometheus:
            prometheus.terminate()
            try:
                prometheus.wait(30)
            except subprocess.TimeoutExpired:
                prometheus.kill()
                prometheus.wait()
        shutil.rmtree(folder, ignore_errors=True)
        checks.equal("exit status", prog.stop(), 0)
        prog.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
