// Renders the program's picture (data/prbsgen.svg) as PNG files of the given sizes, at build
// time. The window takes its icon from these: a PNG needs neither Qt's SVG library nor its
// plugins at start-up, while the SVG stays the picture's one source.
//   prbs_render_icon SVG OUTDIR SIZE...   writes OUTDIR/prbsgen-SIZE.png for each size
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: prbs_render_icon SVG OUTDIR SIZE...\n");
    return 2;
  }
  // No display is needed to draw into an image.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "prbs_render_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "prbs_render_icon: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString path = out.filePath(QString("prbsgen-%1.png").arg(size));
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "prbs_render_icon: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
