"""A pymeasure driver for prbsgen's remote-control port (SCPI over a raw TCP socket).

    from prbsgen_instrument import Prbsgen
    gen = Prbsgen("TCPIP::127.0.0.1::5025::SOCKET")
    gen.frequency = 5e9          # Hz; an error of the instrument raises PrbsgenError
    print(gen.frequency, gen.pattern, gen.locked)

Every setting is followed by a read of the instrument's error queue, so a refused value
(out of range, a dimmed control, no board) raises PrbsgenError with the instrument's own code
and text instead of passing unnoticed. Uses Debian's python3-pymeasure and python3-pyvisa-py
(no VISA library from a vendor is needed).
"""

from pymeasure.instruments import Instrument

ERROR_QUERY = "SYST:ERR?"
MAX_QUEUED_ERRORS = 17  # the instrument keeps 16, the last of them -350 when it overflowed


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


def _onoff(value):
    return "ON" if value else "OFF"


def _control(get_command, set_command, docs, **kwargs):
    return Instrument.control(get_command, set_command, docs, check_set_errors=True, **kwargs)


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

    frequency = _control("FREQ?", "FREQ %s", "Clock frequency in Hz.", set_process=_number)
    frequency_step = _control("FREQ:STEP?", "FREQ:STEP %s",
                              "Frequency step in Hz (UP/DOWN and the panel's arrows).",
                              set_process=_number)
    amplitude1 = _control("DATA1:AMPL?", "DATA1:AMPL %s", "Data output 1 amplitude in V.",
                          set_process=_number)
    amplitude2 = _control("DATA2:AMPL?", "DATA2:AMPL %s", "Data output 2 amplitude in V.",
                          set_process=_number)
    phase1 = _control("DATA1:PHAS?", "DATA1:PHAS %s", "Data output 1 phase control in V.",
                      set_process=_number)
    phase2 = _control("DATA2:PHAS?", "DATA2:PHAS %s", "Data output 2 phase control in V.",
                      set_process=_number)
    pattern = _control("PATT?", "PATT %s",
                       "Pattern name as the board offers it: PRBS7, PRBS15 (C); PRBS9P, PRBS10 (D).",
                       get_process=str)
    output_enabled = _flag("OUTP", "Data outputs on (True) or muted.")
    clock_output_enabled = _flag("OUTP:CLOC", "Clock output on (True) or muted.")
    drift_enabled = _flag("DRIF", "Pattern drift running.")
    sweep_enabled = _flag("SWE", "Frequency staircase running.")
    operation_condition = Instrument.measurement(
        "STAT:OPER:COND?", "OPERation condition: 2 settling, 8 sweeping, 256 drift running.",
        get_process=int)
    questionable_condition = Instrument.measurement(
        "STAT:QUES:COND?",
        "QUEStionable condition: 16 temperature, 32 frequency unlocked, 512 no board.",
        get_process=int)
    locked = Instrument.measurement("STAT:LOCK?", "Synthesizer locked.",
                                    get_process=lambda v: bool(int(v)))

    def frequency_up(self):
        """One frequency step up."""
        self.write("FREQ UP")
        self.check_errors()

    def frequency_down(self):
        """One frequency step down."""
        self.write("FREQ DOWN")
        self.check_errors()

    def reset(self):
        """*RST, then waits until it has reached the board."""
        self.write("*RST")
        self.ask("*OPC?")
        self.check_errors()

    def clear(self):
        """*CLS: empties the error queue and the event registers."""
        self.write("*CLS")

    def errors(self):
        """Reads the error queue empty; returns [(code, text), ...], oldest first."""
        found = []
        for _ in range(MAX_QUEUED_ERRORS):
            code, text = _parse_error(self.ask(ERROR_QUERY).strip())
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
