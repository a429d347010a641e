"""The Python driver in python/ against prbsgen running headless on the simulated board: a
frequency staircase read back exactly, the other settings, and the instrument's own error
raised for a refused value.
usage: test_pymeasure_driver.py PRBSGEN CLOCKREGISTRY_CSV"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))

from prbs_process import Checks, Program  # noqa: E402
from prbsgen_instrument import Prbsgen, PrbsgenError  # noqa: E402

binary, registry = sys.argv[1:3]
t = Checks()

program = Program(binary, registry)
try:
    program.wait_for_board()
    gen = Prbsgen("TCPIP::127.0.0.1::%d::SOCKET" % program.port)
    t.check("identity", gen.id.startswith("ZORV,ZORV20-C,"), gen.id)
    gen.clear()

    # A staircase of 10 steps, each read back exactly as set.
    steps = [1.0e9 + k * 137e6 for k in range(10)]  # on the 1 MHz grid in force
    seen = []
    for f in steps:
        gen.frequency = f
        seen.append(gen.frequency)
    t.equal("staircase read back", seen, steps)

    gen.frequency_step = 25e6
    gen.frequency = 5e9
    gen.frequency_up()
    t.equal("one step up", gen.frequency, 5.025e9)
    gen.frequency_down()
    gen.frequency_down()
    t.equal("two steps down", gen.frequency, 4.975e9)

    gen.amplitude1 = 2.5
    gen.amplitude2 = 2.6
    gen.phase1 = 1.25
    gen.pattern = "PRBS15"
    gen.output_enabled = False
    t.equal("settings read back",
            (gen.amplitude1, gen.amplitude2, gen.phase1, gen.pattern, gen.output_enabled),
            (2.5, 2.6, 1.25, "PRBS15", False))
    gen.output_enabled = True
    t.equal("outputs on again", gen.output_enabled, True)
    t.equal("locked, nothing questionable", (gen.locked, gen.questionable_condition), (True, 0))

    # An out-of-range value raises the instrument's own error and changes nothing.
    for name, value in (("frequency", 30e9), ("amplitude1", 5.0)):
        before = getattr(gen, name)
        try:
            setattr(gen, name, value)
            t.check(name + " out of range raises", False)
        except PrbsgenError as e:
            t.equal(name + " out of range: the instrument's code", e.code, -222)
            t.check(name + " out of range: the instrument's text", "Data out of range" in str(e),
                    str(e))
        t.equal(name + " unchanged", getattr(gen, name), before)
    try:
        gen.pattern = "PRBS99"
        t.check("unknown pattern raises", False)
    except PrbsgenError as e:
        t.equal("unknown pattern: the instrument's code", e.code, -224)
    t.equal("error queue empty after the raise", gen.errors(), [])
    gen.adapter.connection.close()
finally:
    rc = program.stop()
    t.equal("program exit status", rc, 0)

sys.exit(t.finish())
