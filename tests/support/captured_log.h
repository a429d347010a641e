// Qt's log messages while a test runs (the program's own log lines among them), each kept as
// "category|type|text", and the lines of a text file.
#pragma once

#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class CapturedLog {
 public:
  CapturedLog() {
    lines().clear();
    previous_ = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          lines().push_back(std::string(context.category ? context.category : "") + "|" +
                            std::to_string(type) + "|" + text.toStdString());
        });
  }
  ~CapturedLog() { qInstallMessageHandler(previous_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  // How many messages contain `part`.
  static int Count(const std::string& part) {
    int n = 0;
    for (const std::string& l : lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  QtMessageHandler previous_;
};

inline std::vector<std::string> FileLines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
