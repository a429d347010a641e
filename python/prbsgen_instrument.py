"""A pymeasure driver for prbsgen's remote-control port (SCPI over a raw TCP socket).

    from prbsgen_instrument import Prbsgen
    gen = Prbsgen("TCPIP::127.0.0.1::5025::SOCKET")
    gen.frequency = 5e9          # Hz; an error of the instrument raises PrbsgenError
    print(gen.frequency, gen.pattern, gen.locked)

Every remote setting of the instrument is a property or a method here: the clock frequency and
its staircase (start, stop, step, dwell, running), the frequency resolution, the pattern, the
data outputs' amplitudes and phases, the clock source and power, the clock output, the trigger
divider, the phase drift (the output whose phase moves, the size and count of its steps, and
whether it runs), the board's lock and temperature, settings saved and recalled in a file of
the working folder or in the board's EEPROM, the history as CSV text, *RST, and the status
registers.

Every setting is followed by a read of the instrument's error queue, so a refused value
(out of range, a dimmed control, no board) raises PrbsgenError with the instrument's own code
and text instead of passing unnoticed. Uses Debian's python3-pymeasure and python3-pyvisa-py
(no VISA library from a vendor is needed).
"""

import re

from pymeasure.instruments import Instrument

ERROR_QUERY = "SYST:ERR?"
MAX_QUEUED_ERRORS = 17  # the instrument keeps 16, the last of them -350 when it overflowed
# The error query's answer at the end of a line, after the query's own answer and ';'.
_LAST_ERROR = re.compile(r'(^|;)(-?\d+,"(?:[^"]|"")*")$')
MAX_BLOCK_DIGITS = 9  # the length of a definite-length block has at most nine digits


class PrbsgenError(Exception):
    """One or more errors the instrument queued for the last command."""

    def __init__(self, errors):
        self.errors = errors  # [(code, text), ...], oldest first
        self.code = errors[0][0]
        super().__init__("; ".join(f"{code}, {text}" for code, text in errors))


def _parse_error(line):
    code, _, text = line.partition(",")
    return int(code), text.strip().strip('"')


def _number(value):
    # Python's %-formatting writes a decimal point in every locale, as SCPI wants.
    return "%.12g" % float(value)


def _integer(value):
    if isinstance(value, bool) or int(value) != value:
        raise ValueError("a whole number, not %r" % (value,))
    return "%d" % int(value)


def _onoff(value):
    return "ON" if value else "OFF"


def _quoted(name):
    # A SCPI string: double quotes inside are doubled.
    return '"' + str(name).replace('"', '""') + '"'


def _control(get_command, set_command, docs, **kwargs):
    return Instrument.control(get_command, set_command, docs, check_set_errors=True, **kwargs)


def _number_control(command, docs):
    return _control(command + "?", command + " %s", docs, set_process=_number,
                    get_process=float)


def _integer_control(command, docs):
    return _control(command + "?", command + " %s", docs, set_process=_integer,
                    get_process=lambda v: int(float(v)))


def _name_control(command, docs):
    return _control(command + "?", command + " %s", docs, get_process=lambda v: str(v).strip())


def _flag(command, docs):
    return Instrument.control(command + "?", command + " %s", docs, set_process=_onoff,
                              get_process=lambda v: bool(int(v)), check_set_errors=True)


class Prbsgen(Instrument):
    """prbsgen's PRBS pattern generator board, remote-controlled."""

    def __init__(self, adapter, name="prbsgen PRBS pattern generator", **kwargs):
        kwargs.setdefault("read_termination", "\n")
        kwargs.setdefault("write_termination", "\n")
        kwargs.setdefault("timeout", 10000)
        if isinstance(adapter, str):
            kwargs.setdefault("visa_library", "@py")
        super().__init__(adapter, name, includeSCPI=True, **kwargs)

    # ---- the clock frequency and its staircase ----
    frequency = _control("FREQ?", "FREQ %s", "Clock frequency in Hz.", set_process=_number)
    frequency_step = _control("FREQ:STEP?", "FREQ:STEP %s",
                              "Frequency step in Hz (UP/DOWN, the panel's arrows and each "
                              "step of the staircase).",
                              set_process=_number)
    frequency_start = _number_control(
        "FREQ:STAR", "Frequency the staircase starts from in Hz (it sets the frequency too).")
    frequency_stop = _number_control("FREQ:STOP", "Frequency the staircase ends at in Hz.")
    resolution = _number_control(
        "FREQ:RES", "Frequency resolution in Hz: 1e3 (1 kHz) or 1e6 (1 MHz).")
    sweep_dwell = _number_control(
        "SWE:DWEL", "Time in s the staircase stays on each step (0 to 86400).")
    sweep_enabled = _flag("SWE", "Frequency staircase running (refused while the dwell is 0).")

    # ---- the pattern and the data outputs ----
    pattern = _control("PATT?", "PATT %s",
                       "Pattern name as the board offers it: PRBS7, PRBS15 (C); PRBS9P, PRBS10 (D).",
                       get_process=str)
    amplitude1 = _control("DATA1:AMPL?", "DATA1:AMPL %s", "Data output 1 amplitude in V.",
                          set_process=_number)
    amplitude2 = _control("DATA2:AMPL?", "DATA2:AMPL %s", "Data output 2 amplitude in V.",
                          set_process=_number)
    phase1 = _control("DATA1:PHAS?", "DATA1:PHAS %s", "Data output 1 phase control in V.",
                      set_process=_number)
    phase2 = _control("DATA2:PHAS?", "DATA2:PHAS %s", "Data output 2 phase control in V.",
                      set_process=_number)
    output_enabled = _flag("OUTP", "Data outputs on (True) or muted.")

    # ---- the pattern generator's clock ----
    clock_source = _name_control(
        "CLOC:SOUR", "Clock of the pattern generator: 'INT' (the synthesizer) or 'EXT'; "
        "reads back 'INT' or 'EXT'.")
    clock_power = _integer_control("CLOC:POW", "Pattern clock level, 0 to 7.")

    # ---- the clock output ----
    clock_output_enabled = _flag("OUTP:CLOC", "Clock output on (True) or muted.")
    clock_output_power = _integer_control("OUTP:CLOC:POW", "Clock output level, 0 to 7.")
    clock_output_divider = _integer_control(
        "OUTP:CLOC:DIV", "Clock output division: 1, 2, 4, 8, 16, 32 or 64.")
    clock_output_frequency = Instrument.measurement(
        "OUTP:CLOC:FREQ?", "Clock output frequency in Hz.", get_process=float)

    # ---- the trigger divider ----
    trigger_divider = _integer_control("TRIG:DIV", "Trigger (rate) divider, 0 to 256.")

    # ---- the phase drift ----
    drift_enabled = _flag(
        "DRIF", "Phase drift running: the target output's phase control moves by drift_value, "
        "drift_steps times, and back.")
    drift_target = _name_control(
        "DRIF:TARG", "The output whose phase drifts: 'PRBS' (data output 1) or 'PRBSD' "
        "(the delayed data output 2).")
    drift_value = _number_control(
        "DRIF:VAL", "Size of one phase drift step in V of the phase control (0.01 to 1).")
    drift_steps = _integer_control("DRIF:STEP", "Number of phase drift steps, 1 to 100.")

    # ---- the board ----
    board_connected = Instrument.measurement(
        "STAT:BOAR?", "A board is connected.", get_process=lambda v: bool(int(v)))
    locked = Instrument.measurement("STAT:LOCK?", "Synthesizer locked.",
                                    get_process=lambda v: bool(int(v)))
    temperature = Instrument.measurement(
        "STAT:TEMP?", "Synthesizer temperature in degrees C.", get_process=float)
    operation_condition = Instrument.measurement(
        "STAT:OPER:COND?",
        "OPERation condition: 2 settling, 8 sweeping, 256 phase drift running.",
        get_process=int)
    questionable_condition = Instrument.measurement(
        "STAT:QUES:COND?",
        "QUEStionable condition: 16 temperature, 32 frequency unlocked, 512 no board.",
        get_process=int)

    def ask(self, command):
        """Sends a query and returns its answer; the error query rides in the same line, so a
        refused query (which answers nothing) raises PrbsgenError at once, with no wait for a
        time-out, and an accepted one costs no second round trip."""
        header = command.split(None, 1)[0] if command.strip() else ""
        if not header.endswith("?") or command.strip().upper() == ERROR_QUERY:
            return super().ask(command)
        line = super().ask(command.rstrip() + ";:" + ERROR_QUERY).rstrip("\r\n")
        # The error is the last answer of the line (its text may hold a ';' of its own).
        m = _LAST_ERROR.search(line)
        if not m:
            raise PrbsgenError([(-100, "unexpected answer to %s: %r" % (command, line))])
        code, text = _parse_error(m.group(2))
        if code != 0:
            raise PrbsgenError([(code, text)] + self.errors())
        if not m.group(1):
            raise PrbsgenError([(-100, "no answer to %s: %r" % (command, line))])
        return line[:m.start()]

    def _run(self, command):
        self.write(command)
        self.check_errors()

    def frequency_up(self):
        """One frequency step up."""
        self._run("FREQ UP")

    def frequency_down(self):
        """One frequency step down."""
        self._run("FREQ DOWN")

    def pattern_reset(self):
        """Resets the pattern generator."""
        self._run("PATT:RES")

    def trigger_divider_reset(self):
        """Resets the trigger (rate) divider."""
        self._run("TRIG:DIV:RES")

    # ---- settings kept and recalled ----
    def save_file(self, name):
        """Saves the settings in a file of the instrument's working folder (a plain name
        ending in .cfg)."""
        self._run("MMEM:STOR:STAT " + _quoted(name))

    def recall_file(self, name):
        """Loads a settings file of the working folder and applies it."""
        self._run("MMEM:LOAD:STAT " + _quoted(name))

    def save_eeprom(self):
        """Saves the settings into the board's EEPROM user area."""
        self._run("MEM:STOR:STAT")

    def recall_eeprom(self):
        """Loads the settings back from the board's EEPROM user area and applies them."""
        self._run("MEM:LOAD:STAT")

    # ---- the history ----
    def history(self, samples=1):
        """The newest `samples` kept samples of the instrument's history as CSV text, header
        line first (frequency, lock, temperature, amplitudes and the phase controls with the
        range a phase drift swept, one line a sample)."""
        self.write("STAT:HIST? %s;:%s" % (_integer(samples), ERROR_QUERY))
        return self._read_block().decode("utf-8")

    def _read_line(self, start=b""):
        line = start
        while not line.endswith(b"\n"):
            line += self.adapter.read_bytes(1)
        return line

    def _read_block(self):
        """A definite-length block #<digits><length><data>, then ';' and the error query's
        answer; a refused query answers with the error alone."""
        read = self.adapter.read_bytes
        head = read(1)
        if head != b"#":
            code, text = _parse_error(self._read_line(head).decode(errors="replace").strip())
            raise PrbsgenError([(code, text)] + self.errors())
        digits = read(1)
        if not digits.isdigit() or not 1 <= int(digits) <= MAX_BLOCK_DIGITS:
            raise PrbsgenError([(-100, "malformed block header %r" % (head + digits))])
        length = int(read(int(digits)))
        data = read(length) if length else b""
        tail = self._read_line()
        if not tail.startswith(b";"):
            raise PrbsgenError([(-100, "block not followed by the error query: %r" % tail)])
        code, text = _parse_error(tail[1:].decode(errors="replace").strip())
        if code != 0:
            raise PrbsgenError([(code, text)] + self.errors())
        return data

    # ---- reset and the error queue ----
    def reset(self):
        """*RST, then waits until it has reached the board: every setting back to the default
        of a start without settings file, the outputs off."""
        self.write("*RST")
        self.ask("*OPC?")

    def clear(self):
        """*CLS: empties the error queue and the event registers."""
        self.write("*CLS")

    def errors(self):
        """Reads the error queue empty; returns [(code, text), ...], oldest first."""
        found = []
        for _ in range(MAX_QUEUED_ERRORS):
            code, text = _parse_error(super().ask(ERROR_QUERY).strip())
            if code == 0:
                break
            found.append((code, text))
        return found

    def check_errors(self):
        """Raises PrbsgenError when the instrument queued an error."""
        found = self.errors()
        if found:
            raise PrbsgenError(found)
        return found
