"""The Python driver in python/ against prbsgen running headless on the simulated board: a
frequency staircase read back exactly, every other setting set and read back, the actions
(resets, save and recall in a file and in the EEPROM, the history), and the instrument's own
error raised for a refused value or query.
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
    # What a start without settings file has, for the *RST check at the end.
    program_defaults = {"frequency": float(gen.ask("FREQ? DEF")),
                        "drift_steps": int(float(gen.ask("DRIF:STEP? DEF")))}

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

    # Every other setting, set and read back through its property (values a start does not
    # have, so that a property that reaches the wrong control or none shows).
    settings = [
        ("frequency_stop", 3.5e9, 3.5e9),
        ("frequency_start", 2.25e9, 2.25e9),
        ("sweep_dwell", 2.5, 2.5),
        ("resolution", 1e3, 1e3),
        ("resolution", 1e6, 1e6),
        ("phase2", 1.75, 1.75),
        ("clock_power", 5, 5),
        ("clock_output_enabled", True, True),
        ("clock_output_power", 3, 3),
        ("clock_output_divider", 4, 4),
        ("trigger_divider", 17, 17),
        ("drift_target", "PRBSD", "PRBSD"),
        ("drift_target", "PRBS", "PRBS"),
        ("drift_value", 0.05, 0.05),
        ("drift_steps", 12, 12),
        ("clock_source", "EXT", "EXT"),
        ("clock_source", "INT", "INT"),
    ]
    for name, value, expected in settings:
        try:
            setattr(gen, name, value)
            seen = getattr(gen, name)
            if isinstance(seen, str):
                seen = seen.upper()
            t.equal("%s = %r reads back" % (name, value), seen, expected)
        except PrbsgenError as e:
            t.check("%s = %r accepted" % (name, value), False, str(e))
    t.equal("the staircase start is the frequency", gen.frequency, 2.25e9)
    t.check("the clock output's frequency follows its divider",
            abs(gen.clock_output_frequency - gen.frequency / 4) < 1, gen.clock_output_frequency)
    for name, value in (("drift_steps", 2.5), ("clock_power", True)):
        try:
            setattr(gen, name, value)
            t.check(name + " refuses %r before sending it" % (value,), False)
        except ValueError:
            pass

    # Running states: the staircase and the phase drift, seen in OPERation too.
    for name, bit in (("sweep_enabled", 8), ("drift_enabled", 256)):
        setattr(gen, name, True)
        t.equal(name + " on", (getattr(gen, name), bool(gen.operation_condition & bit)),
                (True, True))
        setattr(gen, name, False)
        t.equal(name + " off", (getattr(gen, name), bool(gen.operation_condition & bit)),
                (False, False))
    gen.sweep_dwell = 0
    try:
        gen.sweep_enabled = True
        t.check("a staircase with dwell 0 raises", False)
    except PrbsgenError as e:
        t.equal("a staircase with dwell 0: the instrument's code", e.code, -221)

    t.equal("board, lock", (gen.board_connected, gen.locked), (True, True))
    t.check("temperature in degrees C", -40 <= gen.temperature <= 125, gen.temperature)
    for action in ("pattern_reset", "trigger_divider_reset"):
        getattr(gen, action)()
        t.equal(action + " leaves no error", gen.errors(), [])

    # Save and recall: in a file of the working folder, and in the EEPROM user area.
    for where, save, recall in (("file", lambda: gen.save_file("rack.cfg"),
                                 lambda: gen.recall_file("rack.cfg")),
                                ("EEPROM", gen.save_eeprom, gen.recall_eeprom)):
        gen.frequency = 7.5e9
        gen.trigger_divider = 33
        save()
        gen.frequency = 8e9
        gen.trigger_divider = 44
        recall()
        t.equal("recalled from the " + where, (gen.frequency, gen.trigger_divider), (7.5e9, 33))
    t.check("the file is in the working folder",
            os.path.isfile(os.path.join(program.workdir, "rack.cfg")))
    for bad, code in (("missing.cfg", -256), ("../outside.cfg", -257)):
        try:
            gen.recall_file(bad)
            t.check("recalling %s raises" % bad, False)
        except PrbsgenError as e:
            t.equal("recalling %s: the instrument's code" % bad, e.code, code)

    # The history as CSV text: a header line, then one line a sample.
    csv = gen.history(3)
    lines = csv.splitlines()
    t.check("history header", lines[:1] and lines[0].startswith("time_s,utc,connected,locked"),
            lines[:1])
    t.check("history: at most the samples asked for", 2 <= len(lines) <= 4, len(lines))
    t.check("history: each line as wide as the header",
            all(len(x.split(",")) == len(lines[0].split(",")) for x in lines), lines)
    try:
        gen.history(0)
        t.check("history of 0 samples raises", False)
    except PrbsgenError as e:
        t.equal("history of 0 samples: the instrument's code", e.code, -222)
    t.equal("the connection is in step after the refused history", gen.frequency, 7.5e9)

    # A refused query raises at once with the instrument's error.
    try:
        gen.ask("FREQ? BOGUS")
        t.check("a refused query raises", False)
    except PrbsgenError as e:
        t.equal("a refused query: the instrument's code", e.code, -141)
    t.equal("answers in step after the refused query", gen.pattern, "PRBS15")

    # *RST: the defaults of a start without settings file, the outputs off.
    gen.reset()
    t.equal("after *RST", (gen.frequency, gen.drift_steps, gen.output_enabled, gen.pattern),
            (program_defaults["frequency"], program_defaults["drift_steps"], False, "PRBS7"))
    gen.adapter.connection.close()
finally:
    rc = program.stop()
    t.equal("program exit status", rc, 0)

sys.exit(t.finish())
