"""Numbers under a decimal-comma locale: what a client sends and reads, the trace's time stamps
and the settings file are the same as under the C locale. The locale is made for the test with
localedef in a private folder (LOCPATH), as no installed locale can be relied on.
usage: test_locale.py PRBSGEN CLOCKREGISTRY_CSV"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from prbs_process import Checks, Program

binary, registry = sys.argv[1:3]
t = Checks()

locales = tempfile.mkdtemp(prefix="prbs_locale_")
try:
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                           os.path.join(locales, "de_DE.UTF-8")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
        print("localedef could not make de_DE.UTF-8 (package locales missing?):\n" +
              made.stdout.decode(errors="replace"))
        sys.exit(1)
    os.environ["LOCPATH"] = locales
    os.environ["LC_ALL"] = "de_DE.UTF-8"
    # The locale is real: the C library writes 1.5 as 1,50 under it.
    shown = subprocess.run(["/usr/bin/printf", "%.2f", "1,5"], stdout=subprocess.PIPE).stdout
    t.equal("the test's locale has a decimal comma", shown, b"1,50")

    program = Program(binary, registry, extra_args=["--verbose"])
    try:
        program.wait_for_board()
        with program.connect() as s:
            q = program.query
            for command, query, answer in (
                    ("FREQ 1.5 GHZ", "FREQ?", "1500000000"),
                    ("SWE:DWEL 0.25", "SWE:DWEL?", "0.25"),
                    ("DATA:AMPL 2.85", "DATA:AMPL?", "2.85"),
                    ("DATA2:AMPL 2.45E0", "DATA2:AMPL?", "2.45")):
                s.sendall(command.encode() + b"\n")
                t.equal(command + " then " + query, q(s, query), answer)
                t.equal(command + ": no error", q(s, "SYST:ERR?"), '0,"No error"')
            t.equal("a comma is no decimal point", q(s, "DATA:AMPL 2,5;:SYST:ERR?")[:4], "-108")
            t.equal("value kept", q(s, "DATA:AMPL?"), "2.85")
        rc = program.stop()
        t.equal("SIGTERM ends normally", rc, 0)
        with open(os.path.join(program.workdir, "settings.cfg")) as f:
            settings = f.read()
        t.check("settings file: FREQUENCY 1.5000", "FREQUENCY 1.5000\n" in settings, settings)
        t.check("settings file: DATA_AMPLITUDE 2.850", "DATA_AMPLITUDE 2.850\n" in settings,
                settings)
        with open(program.trace, "rb") as f:
            lines = f.read().decode().splitlines()
        t.check("trace written", len(lines) > 100, len(lines))
        odd = [line for line in lines if not re.fullmatch(r"\d+\.\d{6} [WR]( [0-9A-F]{2})*", line)]
        t.equal("every trace line stamped with a decimal point", odd[:3], [])
        log = program.stderr.decode(errors="replace")
        t.check("the log's numbers too", "f: 1.500000" in log, log[-2000:])
    finally:
        program.close()
finally:
    shutil.rmtree(locales, ignore_errors=True)

sys.exit(t.finish())
