// The program's command line: its own options through QCommandLineParser, Qt's standard
// options (-platform, -style, ...) let through for QApplication to take.
#pragma once

#include <QStringList>
#include <string>

struct Options {
  bool simulate = false;
  char variant = 'C';       // simulated board variant
  std::string trace;        // transfer trace file, empty for none
  std::string history;      // history CSV file, empty for none
  std::string workdir;      // working folder chosen on the command line, empty for the default
  bool headless = false;    // no window and no display
  bool scpi = false;        // the remote-control port
  std::string scpiAddress;  // ADDR:PORT given as --scpi=ADDR:PORT; empty: 127.0.0.1:5025
  int scpiIdle = 600;       // seconds before an idle remote connection is closed; 0: never
  std::string serial;       // drive only the board with this serial number; empty: any
  bool mdns = false;        // announce the LAN interfaces over mDNS through Avahi

  bool vxi11 = false;        // the VXI-11 server
  std::string vxi11Address;  // ADDR[:PORT] given as --vxi11=...; empty: 127.0.0.1, any port

  // The web page (--http), ADDR:PORT given as --http=ADDR:PORT (empty: 127.0.0.1:8080), and the
  // file with the password its changes need beyond loopback (empty: none).
  bool http = false;
  std::string httpAddress;
  std::string httpPasswordFile;

  bool verbose = false;  // the debug lines (the frequency plan) on standard error too
};

// What the command line asks for. When run is false the program prints message (standard
// output for exit status 0, standard error otherwise) and ends with exitStatus at once, before
// any window or display is needed.
struct CommandLine {
  bool run = true;
  int exitStatus = 0;
  std::string message;
  Options opts;
};

constexpr int kExitUsage = 2;  // a malformed command line

// Parses the arguments (args[0] is the program). Needs no QCoreApplication.
CommandLine ParseCommandLine(const QStringList& args);
// Same, from main()'s argv. Arguments are decoded as UTF-8; a byte that is not (a file name in
// another encoding) is kept so that the file options name exactly the bytes given.
CommandLine ParseCommandLine(int argc, char** argv);
// One argument as ParseCommandLine(argc, argv) decodes it.
QString DecodeArg(const char* arg);
