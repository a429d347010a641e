#include "app/cmdline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "core/version.h"

namespace {

// Qt's standard options, taken by QApplication itself from the same command line: listed so
// that the parser lets them through (and, for those with a value, skips the value) instead of
// calling them unknown. They stay out of --help, which describes the program's own options.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"testability", false},
};

std::string Text(const QString& s) {
  return s.toStdString();
}

CommandLine Fail(const QString& what) {
  CommandLine r;
  r.run = false;
  r.exitStatus = kExitUsage;
  r.message = Text("prbsgen: " + what + "\nTry 'prbsgen --help' for more information.\n");
  return r;
}

// QCommandLineParser has no option with an optional value, so --simulate=D is split into
// --simulate and a hidden --simulate-value=D before parsing (likewise --scpi=ADDR:PORT).
QStringList SplitOptionalValues(const QStringList& args) {
  QStringList out;
  for (const QString& a : args) {
    bool split = false;
    for (const char* name : {"simulate", "scpi"}) {
      const QString n = QString::fromLatin1(name);
      if (!split && (a.startsWith("--" + n + "=") || a.startsWith("-" + n + "="))) {
        out << "--" + n << "--" + n + "-value=" + a.section('=', 1);
        split = true;
      }
    }
    if (!split) out << a;
  }
  return out;
}

// It names a lock file too: letters, digits, '-' and '_' only, as FTDI serials are.
bool PlainSerial(const QString& s) {
  if (s.isEmpty() || s.size() > 15) return false;
  for (QChar c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform offscreen), so single-dash words are
  // long options here too; -h and -v still work.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Control program for the ZORV20 PRBS pattern-generator board (variants C and D).\n"
      "Without --simulate it drives the board on USB.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  const QCommandLineOption simulate(
      "simulate",
      "Run on the simulated board instead of real hardware; --simulate=D simulates "
      "a D board (default: C).");
  QCommandLineOption variant("simulate-value", "", "C|D");
  variant.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption scpi(
      "scpi",
      "Listen for remote-control (SCPI) commands on TCP port 5025 of 127.0.0.1, or on "
      "ADDR:PORT with --scpi=ADDR:PORT.");
  QCommandLineOption scpiAddress("scpi-value", "", "ADDR:PORT");
  scpiAddress.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption headless("headless",
                                    "Run without a window or display (with --scpi, say).");
  const QCommandLineOption serial("serial", "Drive only the board with serial number <sn>.", "sn");
  const QCommandLineOption trace("trace", "Append one line per USB transfer to <file>.", "file");
  const QCommandLineOption workdir(
      "workdir",
      "Keep settings.cfg and look for clockregistry.csv in <dir> (default: PRBSGEN_WORKDIR, "
      "else the current folder when it holds either file, else $XDG_DATA_HOME/prbsgen).",
      "dir");
  parser.addOptions(
      {help, version, simulate, variant, trace, workdir, scpi, scpiAddress, headless, serial});
  for (const QtOption& q : kQtOptions) {
    QCommandLineOption o(q.name, "", q.takesValue ? "value" : "");
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }

  if (!parser.parse(SplitOptionalValues(args))) return Fail(parser.errorText());

  CommandLine r;
  if (parser.isSet(help)) {
    r.run = false;
    QString text = parser.helpText();
    // Without a QCoreApplication the usage line names no program.
    text.replace(0, text.indexOf('\n'), "Usage: prbsgen [options]");
    r.message = Text(text) +
                "\nQt's standard options (-platform NAME, -style NAME, ...) are accepted.\n"
                "Exit status: 0 normal end, 1 another instance runs or the program cannot start,"
                "\n2 malformed command line.\n";
    return r;
  }
  if (parser.isSet(version)) {
    r.run = false;
    r.message = std::string("prbsgen ") + kVersion + "\n";
    return r;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return Fail("unexpected argument '" + parser.positionalArguments().first() + "'");
  }
  r.opts.simulate = parser.isSet(simulate);
  if (parser.isSet(variant)) {
    const QString v = parser.value(variant).toUpper();
    if (v != "C" && v != "D") {
      return Fail("--simulate takes C or D, not '" + parser.value(variant) + "'");
    }
    r.opts.variant = v.at(0).toLatin1();
  }
  if (parser.isSet(trace)) {
    if (parser.value(trace).isEmpty()) return Fail("--trace needs a file name");
    r.opts.trace = Text(parser.value(trace));
  }
  r.opts.headless = parser.isSet(headless);
  r.opts.scpi = parser.isSet(scpi);
  if (parser.isSet(scpiAddress)) r.opts.scpiAddress = Text(parser.value(scpiAddress));
  if (parser.isSet(serial)) {
    if (!PlainSerial(parser.value(serial))) {
      return Fail("--serial takes a serial number such as SN0031");
    }
    r.opts.serial = Text(parser.value(serial));
  }
  if (parser.isSet(workdir)) {
    if (parser.value(workdir).isEmpty()) return Fail("--workdir needs a folder");
    r.opts.workdir = Text(parser.value(workdir));
  }
  return r;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return ParseCommandLine(args);
}
