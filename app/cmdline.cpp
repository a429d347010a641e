/*
 * Turns the raw arguments into a CommandLine that says either to run with checked options or to
 * stop with a message and an exit status. DecodeArg makes text of each argument,
 * SplitOptionalValues rewrites the options whose value is optional, Qt's parser sorts the result,
 * and ParseCommandLine checks the values, returning through Fail at the first bad one. DecodeArg
 * and ArgBytes form a pair around Qt's parser and have to agree on the escape for undecodable
 * bytes, or file names would change on the way.
 */
#include "app/cmdline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <cstring>

#include "core/version.h"
#include "remote/address.h"
#include "usb/variants.h"

namespace {

// Qt's standard options, taken by QApplication itself from the same command line: listed so
// that the parser lets them through (and, for those with a value, skips the value) instead of
// calling them unknown. They stay out of --help, which describes the program's own options.
struct QtOption {
  // Without leading dashes, as QCommandLineOption expects its names.
  const char* name;
  // Were this false for -platform, the word "offscreen" after it would count as a positional
  // argument and be refused.
  bool takesValue;
};
// A name here must differ from the program's own options, since the parser refuses to add a name
// twice.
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

// Gives UTF-8. It is no match for file names, because an escaped byte (a lone surrogate) does not
// survive the conversion; those go through ArgBytes.
std::string Text(const QString& s) {
  return s.toStdString();
}

// A UTF-8 sequence at p (n bytes left): its length and code point, or 0 when the bytes are no
// well-formed UTF-8 (a stray byte, a cut sequence, an overlong form, a surrogate).
int Utf8Sequence(const unsigned char* p, size_t n, char32_t* cp) {
  // Reads p[0] unconditionally, so n must be at least 1.
  const unsigned c = p[0];
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
  // such as 0x80 matches no pattern and gives 0.
  const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // Checked before the loop, which would otherwise read past the end on a cut sequence.
  if (len == 0 || static_cast<size_t>(len) > n) return 0;
  // ASCII is taken apart from the rest because the mask below fits only lead bytes of longer
  // sequences; for length 1 it would drop bit 6.
  if (len == 1) {
    *cp = c;
    return 1;
  }
  // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t v = c & (0x7Fu >> len);
  for (int k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    v = (v << 6) | (p[k] & 0x3Fu);
  }
  // The least code point that needs each length, indexed by length; C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refusing surrogates also keeps the escape unambiguous: the bytes ED B2 80 would decode to
  // U+DC80, which ArgBytes would turn into the single byte 0x80. Refused, they are escaped one by
  // one and come back as three.
  if (v < kLeast[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// A byte that is no UTF-8 is kept as a lone surrogate U+DC80..U+DCFF, which no decoded text
// holds, so that ArgBytes gives back the very bytes.
constexpr char16_t kEscapeBase = 0xDC00;

// The inverse of DecodeArg. Ordinary text gathers in run and is flushed as UTF-8 before each
// escaped byte, which keeps the order.
std::string ArgBytes(const QString& s) {
  std::string out;
  QString run;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t u = s[i].unicode();
    // Genuine pairs have to be tested first, as their second half can fall in the escape range:
    // U+1F480 is D83D DC80, and its DC80 is no escaped byte.
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      run += s[i];
      run += s[++i];
    } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      out += run.toStdString();
      run.clear();
      out += static_cast<char>(u - kEscapeBase);
    } else {
      run += s[i];
    }
  }
  return out + run.toStdString();
}

// Starts from a fresh CommandLine, so options already gathered are dropped.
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
    // Each name here needs a hidden option of the same name plus "-value" in ParseCommandLine, or
    // the split form is reported as unknown.
    for (const char* name : {"simulate", "scpi", "vxi11", "http"}) {
      const QString n = QString::fromLatin1(name);
      // The "=" is part of the match, so --scpi-idle=5 is not taken for --scpi.
      if (!split && (a.startsWith("--" + n + "=") || a.startsWith("-" + n + "="))) {
        // Takes everything after the first "=", so later ones stay in the value.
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
    // Plain ASCII ranges; a test such as isLetterOrNumber would let accented letters through.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

// The order of checks decides what wins: an unknown option fails before anything else, then help,
// then version, and only then are stray arguments and values checked. So --help with a bad
// --serial value still shows the help.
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
  // The non-empty third argument is what makes the option take a value.
  QCommandLineOption variant("simulate-value", "", "C|D");
  variant.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption scpi(
      "scpi",
      "Listen for remote-control (SCPI) commands on TCP port 5025 of 127.0.0.1, or on "
      "ADDR:PORT with --scpi=ADDR:PORT.");
  QCommandLineOption scpiAddress("scpi-value", "", "ADDR:PORT");
  scpiAddress.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption scpiIdle(
      "scpi-idle",
      "Close a remote-control connection that finished no line for <seconds> (default 600; 0: "
      "never).",
      "seconds");
  const QCommandLineOption vxi11(
      "vxi11",
      "Serve VXI-11 (for VISA's TCPIP::host::inst0::INSTR) on 127.0.0.1, or on ADDR[:PORT] "
      "with --vxi11=ADDR[:PORT], registered with the host's portmapper.");
  QCommandLineOption vxi11Address("vxi11-value", "", "ADDR[:PORT]");
  vxi11Address.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption http(
      "http",
      "Serve the instrument's web page (status, history, control, LXI identification, "
      "metrics) on 127.0.0.1:8080, or on ADDR:PORT with --http=ADDR:PORT.");
  QCommandLineOption httpAddress("http-value", "", "ADDR:PORT");
  httpAddress.setFlags(QCommandLineOption::HiddenFromHelp);
  const QCommandLineOption httpPassword(
      "http-password-file",
      "Changes over a web port beyond loopback need the password on the first line of <file> "
      "(readable by its owner alone).",
      "file");
  const QCommandLineOption headless("headless",
                                    "Run without a window or display (with --scpi, say).");
  const QCommandLineOption serial("serial", "Drive only the board with serial number <sn>.", "sn");
  const QCommandLineOption verbose(
      "verbose",
      "Also write the debug panel's message lines (the frequency plan of every change) to "
      "standard error, which otherwise carries the warnings, errors and start-up lines.");
  const QCommandLineOption trace("trace", "Append one line per USB transfer to <file>.", "file");
  const QCommandLineOption history(
      "history", "Append the instrument's history (one line per kept sample, CSV) to <file>.",
      "file");
  const QCommandLineOption workdir(
      "workdir",
      "Keep settings.cfg and look for clockregistry.csv in <dir> (default: PRBSGEN_WORKDIR, "
      "else the current folder when it holds either file, else $XDG_DATA_HOME/prbsgen).",
      "dir");
  parser.addOptions({help, version, simulate, variant, trace, history, workdir, scpi, scpiAddress,
                     scpiIdle, headless, serial, vxi11, vxi11Address, verbose});
  const QCommandLineOption mdns(
      "mdns",
      "Announce the remote-control interfaces and the board over mDNS/DNS-SD through the "
      "host's Avahi daemon.");
  parser.addOption(mdns);
  parser.addOptions({http, httpAddress, httpPassword});
  for (const QtOption& q : kQtOptions) {
    QCommandLineOption o(q.name, "", q.takesValue ? "value" : "");
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }

  // parse() only reports failure, where process() would print and end the program itself and needs
  // a QCoreApplication.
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
  // Also catches a value given without "=": in "--simulate D" the D ends up here.
  if (!parser.positionalArguments().isEmpty()) {
    return Fail("unexpected argument '" + parser.positionalArguments().first() + "'");
  }
  r.opts.simulate = parser.isSet(simulate);
  if (parser.isSet(variant)) {
    const QString v = parser.value(variant).toUpper();
    // Lower case is accepted, as v is already upper case; "--simulate=" leaves an empty v and
    // fails on the size.
    if (v.size() != 1 || VariantOfLetter(v.at(0).toLatin1()) == nullptr) {
      QString letters;
      for (std::size_t i = 0; i < kNumBoardVariants; ++i) {
        // Joins the letters as in a sentence: X, Y and Z become "X, Y or Z".
        if (i > 0) letters += i + 1 == kNumBoardVariants ? " or " : ", ";
        letters += QChar(kBoardVariants[i].letter);
      }
      return Fail("--simulate takes " + letters + ", not '" + parser.value(variant) + "'");
    }
    r.opts.variant = v.at(0).toLatin1();
  }
  if (parser.isSet(trace)) {
    // An empty name would read as "no trace" in Options, so it is refused rather than silently
    // ignored.
    if (parser.value(trace).isEmpty()) return Fail("--trace needs a file name");
    r.opts.trace = ArgBytes(parser.value(trace));
  }
  if (parser.isSet(history)) {
    if (parser.value(history).isEmpty()) return Fail("--history needs a file name");
    r.opts.history = ArgBytes(parser.value(history));
  }
  r.opts.headless = parser.isSet(headless);
  r.opts.verbose = parser.isSet(verbose);
  r.opts.scpi = parser.isSet(scpi);
  if (parser.isSet(scpiAddress)) r.opts.scpiAddress = Text(parser.value(scpiAddress));
  if (parser.isSet(scpiAddress)) {
    // The local option scpi does not hide the namespace: a name before "::" is looked up without
    // regard to variables.
    scpi::IpAddress address;
    std::uint16_t port = 0;
    std::string why;
    // Only the verdict is used; the options keep the text, and the parsed address and port are
    // dropped. Checking here makes a bad address a usage error.
    if (!scpi::ParseListenAddress(r.opts.scpiAddress, &address, &port, &why)) {
      return Fail("--scpi: " + QString::fromStdString(why));
    }
  }
  r.opts.vxi11 = parser.isSet(vxi11);
  if (parser.isSet(vxi11Address)) r.opts.vxi11Address = Text(parser.value(vxi11Address));
  if (parser.isSet(vxi11Address)) {
    scpi::IpAddress address;
    std::uint16_t port = 0;
    std::string why;
    if (!scpi::ParseListenAddress(r.opts.vxi11Address, &address, &port, &why)) {
      return Fail("--vxi11: " + QString::fromStdString(why));
    }
  }
  if (parser.isSet(scpiIdle)) {
    bool ok = false;
    // A negative number or other text leaves ok false.
    const uint seconds = parser.value(scpiIdle).toUInt(&ok);
    // At most a week: beyond that it means never, which 0 says.
    if (!ok || seconds > 7U * 24 * 3600) {
      return Fail("--scpi-idle takes a number of seconds from 0 (never) to 604800, not '" +
                  parser.value(scpiIdle) + "'");
    }
    r.opts.scpiIdle = static_cast<int>(seconds);
  }
  r.opts.http = parser.isSet(http);
  if (parser.isSet(httpAddress)) {
    r.opts.httpAddress = Text(parser.value(httpAddress));
    scpi::IpAddress address;
    std::uint16_t port = 0;
    std::string why;
    if (!scpi::ParseListenAddress(r.opts.httpAddress, &address, &port, &why)) {
      return Fail("--http: " + QString::fromStdString(why));
    }
  }
  if (parser.isSet(httpPassword)) {
    if (parser.value(httpPassword).isEmpty()) return Fail("--http-password-file needs a file name");
    // Relies on opts.http having been set just above.
    if (!r.opts.http) return Fail("--http-password-file goes with --http");
    r.opts.httpPasswordFile = ArgBytes(parser.value(httpPassword));
  }
  if (parser.isSet(serial)) {
    if (!PlainSerial(parser.value(serial))) {
      return Fail("--serial takes a serial number such as SN0031");
    }
    r.opts.serial = Text(parser.value(serial));
  }
  r.opts.mdns = parser.isSet(mdns);
  if (parser.isSet(workdir)) {
    if (parser.value(workdir).isEmpty()) return Fail("--workdir needs a folder");
    r.opts.workdir = ArgBytes(parser.value(workdir));
  }
  return r;
}

// After a bad byte, decoding resumes at the very next one. For 61 E9 62, E9 announces three bytes
// but two are left, so the result is "a", U+DCE9, "b".
QString DecodeArg(const char* arg) {
  QString out;
  const auto* p = reinterpret_cast<const unsigned char*>(arg);
  const size_t n = std::strlen(arg);
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    if (const int len = Utf8Sequence(p + i, n - i, &cp); len > 0) {
      out += QString::fromUcs4(&cp, 1);
      i += static_cast<size_t>(len);
    } else {
      out += QChar(static_cast<char16_t>(kEscapeBase + p[i]));
      ++i;
    }
  }
  return out;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  // File names are taken as the bytes given, UTF-8 or not, as the system takes them: a
  // decoding that replaced a stray byte would name another file.
  QStringList args;
  // argv[0] stays in the list, because the parser skips the first entry as the program's name.
  for (int i = 0; i < argc; ++i) args << DecodeArg(argv[i]);
  return ParseCommandLine(args);
}
