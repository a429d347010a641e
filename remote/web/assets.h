// The page's own files (data/web/), built into the module, and the plotting library, served
// from Debian's libjs-chart.js where it is installed.
#pragma once

#include <string>
#include <string_view>

namespace web {

struct Asset {
  const char* path;  // as requested: "/", "/app.js"
  const char* type;  // Content-Type
  std::string_view body;
};

// The embedded file at path; null when there is none.
const Asset* FindAsset(std::string_view path);

// Debian's Chart.js; empty with *error set when it cannot be read.
constexpr const char* kChartJsPath = "/usr/share/javascript/chart.js/chart.min.js";
const std::string& ChartJs(std::string* error);

}  // namespace web
