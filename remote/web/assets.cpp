/*
 * Finds the page's embedded files by request path and reads the plotting library from disk. What
 * both hand out lasts as long as the program, so a response may point at the bytes without copying
 * them.
 */
#include "remote/web/assets.h"

#include <fstream>
#include <sstream>

#include "remote/web/web_assets_data.h"

namespace web {

const Asset* FindAsset(std::string_view path) {
  static const Asset assets[] = {
      {"/", "text/html; charset=utf-8", kIndexHtml},
      {"/index.html", "text/html; charset=utf-8", kIndexHtml},
      {"/app.js", "text/javascript; charset=utf-8", kAppJs},
      {"/style.css", "text/css; charset=utf-8", kStyleCss},
      {"/favicon.svg", "image/svg+xml", kFaviconSvg},
  };
  for (const Asset& a : assets) {
    if (path == a.path) return &a;
  }
  return nullptr;
}

const std::string& ChartJs(std::string* error) {
  // Read once: the library is 200 kB and does not change while the program runs.
  static const std::string text = [] {
    std::ifstream in(kChartJsPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string();
  }();
  // A failed first read is remembered too: later calls report it again without trying the file.
  if (text.empty())
    *error = std::string("cannot read ") + kChartJsPath + " (package libjs-chart.js)";
  return text;
}

}  // namespace web
