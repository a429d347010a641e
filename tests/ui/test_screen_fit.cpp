// The panels on a small logical screen: a 1600 x 1200 screen at scale factor 2 (800 x 600 to
// the program). Each panel's window lies wholly on the screen, a panel larger than the room
// scrolls inside its window with every control within reach, and the history window keeps its
// axis labels and legends whole down to 640 pixels wide. The screen is set when Qt starts, so
// the case runs in a child process of this test program with the offscreen platform told the
// screen's size.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdlib>
#include <utility>
#include <vector>

#include "panel/uir_types.h"
#include "support/board_fixture.h"
#include "test_view_fixture.h"
#include "ui/qt/history_window.h"

namespace {

constexpr char kChildEnv[] = "PRBS_SCREEN_FIT_CHILD";

TEST(ScreenFit, PanelsAndTheHistoryFitA1600x1200ScreenAtScaleFactor2) {
  if (std::getenv(kChildEnv)) GTEST_SKIP() << "the child runs the cases themselves";
#if defined(__SANITIZE_THREAD__)
  // Qt's raster engine paints long scroll bars on its own pool threads, in Qt's code, which
  // ThreadSanitizer cannot follow (Qt is not built with it): every scrolled panel would be
  // reported. The normal and the AddressSanitizer builds run the case.
  GTEST_SKIP() << "scroll bars are painted on Qt's uninstrumented pool threads";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath("screen.json");
  QFile f(config);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1600, "height": 1200,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  f.close();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
  env.insert("QT_SCALE_FACTOR", "2");
  env.insert(kChildEnv, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=ScreenFitChild*"});
  ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not finish";
  const QString out = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 2 tests")) << out.toStdString();
}

class ScreenFitChild : public ViewTest {
 protected:
  void SetUp() override {
    if (!std::getenv(kChildEnv)) GTEST_SKIP() << "run by ScreenFit in a child process";
    ViewTest::SetUp();
  }
};

TEST_F(ScreenFitChild, EveryPanelLiesOnTheScreenAndScrollsToEachControl) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(800, 600)) << "1600 x 1200 at scale factor 2";
  struct Case {
    int* panel;
    int width, height;  // the panel as defined
  };
  std::vector<Case> cases;
  for (const auto& [panel, resource] :
       {std::pair{&panelMain, PANELMAIN}, std::pair{&panelDebug, PANELDEBUG},
        std::pair{&panelHelp, PANELHELP}, std::pair{&panelMore, PANELMORE}}) {
    for (int i = 0; i < kNumPanelDefs; ++i) {
      const PanelDef& d = kPanelDefs[i];
      if (d.resourceId == resource) cases.push_back({panel, d.width, d.height});
    }
  }
  ASSERT_EQ(cases.size(), 4u);
  for (const auto& c : cases) {
    SetPanelPos(*c.panel, 440, 700);  // placed for a larger screen
    DisplayPanel(*c.panel);
    QCoreApplication::processEvents();
    QWidget* w = ViewWindow(*c.panel);
    ASSERT_NE(w, nullptr);
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(available.contains(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    auto* scroll = w->findChild<QScrollArea*>("panelScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* canvas = scroll->widget()->findChildren<QWidget*>().value(0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QSize(c.width, c.height)) << "the panel keeps its size";
    const bool larger = c.width > available.width() || c.height + 40 > available.height();
    EXPECT_EQ(
        scroll->horizontalScrollBar()->maximum() > 0 || scroll->verticalScrollBar()->maximum() > 0,
        larger);
    // Every control can be scrolled into view.
    const int resource = PanelResourceId(*c.panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource || d.kind == Kind::Timer) continue;
      QWidget* ctrl = ViewWidget(*c.panel, d.id);
      if (!ctrl || !ctrl->isVisibleTo(w)) continue;
      const QRect in(ctrl->mapTo(scroll->widget(), QPoint(0, 0)), ctrl->size());
      scroll->ensureVisible(in.center().x(), in.center().y(), in.width() / 2 + 1,
                            in.height() / 2 + 1);
      QCoreApplication::processEvents();
      const QRect on(ctrl->mapTo(scroll->viewport(), QPoint(0, 0)), ctrl->size());
      const QRect shown = scroll->viewport()->rect();
      EXPECT_TRUE(shown.contains(on) ||
                  (on.width() > shown.width() || on.height() > shown.height()))
          << d.constName << " at " << on.x() << "," << on.y() << " " << on.width() << "x"
          << on.height() << " in " << shown.width() << "x" << shown.height() << " v "
          << scroll->verticalScrollBar()->value() << "/" << scroll->verticalScrollBar()->maximum();
    }
  }
}

TEST_F(ScreenFitChild, TheHistoryKeepsItsLabelsWholeAt640PixelsWide) {
  ShowHistoryWindow();
  QWidget* w = HistoryWindow();
  ASSERT_NE(w, nullptr);
  QCoreApplication::processEvents();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect at = w->frameGeometry();
  EXPECT_TRUE(available.contains(at)) << "opened onto the screen, not at " << at.x() << ","
                                      << at.y() << " " << at.width() << "x" << at.height();
  const int height = w->height();
  for (int width : {800, 720, 640}) {
    SCOPED_TRACE(width);
    w->resize(width, height);
    RefreshHistoryWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->width(), width) << "the window can be made this narrow";
    for (QChartView* view : w->findChildren<QChartView*>()) {
      QChart* chart = view->chart();
      SCOPED_TRACE(chart->title().toStdString());
      for (QAbstractAxis* axis : chart->axes()) {
        EXPECT_FALSE(axis->labelsTruncated())
            << "axis " << axis->titleText().toStdString() << " " << int(axis->orientation());
      }
      // The legend lies inside its chart, each visible entry's text within the legend.
      const QRectF legend = chart->legend()->geometry();
      EXPECT_TRUE(chart->rect().contains(legend));
      const QFontMetrics fm(chart->legend()->font());
      int entries = 0;
      for (QLegendMarker* m : chart->legend()->markers()) entries += m->isVisible() ? 1 : 0;
      EXPECT_GE(legend.height(), entries * (fm.height() + 4))
          << "a line for every legend entry: " << entries << " in " << legend.height() << " view "
          << view->height() << " min " << view->minimumHeight();
      for (QLegendMarker* m : chart->legend()->markers()) {
        if (!m->isVisible()) continue;
        EXPECT_LE(fm.horizontalAdvance(m->label()) + 24, legend.width())
            << m->label().toStdString();
      }
    }
  }
  DiscardHistoryWindow();
}

}  // namespace
