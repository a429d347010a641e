// Every panel read in a light and a dark desktop theme: each control's text, as drawn, stands
// out from the background it is drawn on by the contrast the web's accessibility guidelines
// ask of body text (4.5:1), in both states of the buttons and with the red of a value out of
// range.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <map>
#include <string>

#include "test_view_fixture.h"
#include "ui/theme_palettes.h"

namespace {

double Linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(QRgb c) {
  return 0.2126 * Linear(qRed(c) / 255.0) + 0.7152 * Linear(qGreen(c) / 255.0) +
         0.0722 * Linear(qBlue(c) / 255.0);
}
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn inside a widget: its most common colour is the background, the
// pixel that differs most from it the core of the text's strokes. Frames and bevels are cut
// off by the margin (and, for a combo box, its arrow on the right).
double DrawnContrast(QWidget* w, int margin, int rightCut = 0) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect inner = img.rect().adjusted(margin, margin, -margin - rightCut, -margin);
  std::map<QRgb, int> counts;
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) ++counts[img.pixel(x, y)];
  }
  if (counts.empty()) return 0;
  QRgb bg = counts.begin()->first;
  for (const auto& [c, n] : counts) {
    if (n > counts[bg]) bg = c;
  }
  double best = 1;
  for (const auto& [c, n] : counts) best = std::max(best, Contrast(c, bg));
  return best;
}

class ThemeContrastTest : public ViewTest {
 protected:
  void TearDown() override {
    QApplication::setPalette(saved_);
    ViewTest::TearDown();
  }

  // Every control of the panel shown, operable and holding some text.
  void Fill(int panel) {
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource || d.kind == Kind::Timer) continue;
      SetCtrlAttribute(panel, d.id, ATTR_VISIBLE, 1);
      SetCtrlAttribute(panel, d.id, ATTR_DIMMED, 0);
      if (d.kind == Kind::String) SetCtrlVal(panel, d.id, "SN0031 8");
      if (d.kind == Kind::TextBox) SetCtrlVal(panel, d.id, "f: 10.000000\nSimplify: 8/8\n");
      if (d.kind == Kind::TextMsg && !*d.label) SetCtrlVal(panel, d.id, "No board found");
    }
    DisplayPanel(panel);
    QCoreApplication::processEvents();
  }

  // Each text a person reads on the panel, with the contrast it is drawn in.
  std::map<std::string, double> Readings(int panel) {
    std::map<std::string, double> out;
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource) continue;
      const std::string name = d.constName;
      if (auto* label = qobject_cast<QLabel*>(ViewLabel(panel, d.id));
          label && label->isVisible() && !label->text().trimmed().isEmpty()) {
        out[name + "#label"] = DrawnContrast(label, 0);
      }
      QWidget* w = ViewWidget(panel, d.id);
      if (!w || !w->isVisible()) continue;
      switch (d.kind) {
        case Kind::Numeric:
          out[name] = DrawnContrast(w->findChild<QLineEdit*>(), 1);
          break;
        case Kind::Slide:
          out[name] = DrawnContrast(ViewDigitalDisplay(panel, d.id)->findChild<QLineEdit*>(), 1);
          break;
        case Kind::Ring:
          if (!qobject_cast<QComboBox*>(w)->currentText().isEmpty()) {
            out[name] = DrawnContrast(w, 3, 18);
          }
          break;
        case Kind::Toggle:
        case Kind::Latch:
        case Kind::Command:
          out[name] = DrawnContrast(w, 4);
          break;
        case Kind::String:
          out[name] = DrawnContrast(w, 3);
          break;
        case Kind::TextBox:
          out[name] = DrawnContrast(qobject_cast<QPlainTextEdit*>(w)->viewport(), 0);
          break;
        case Kind::TextMsg:
          if (!qobject_cast<QLabel*>(w)->text().trimmed().isEmpty()) {
            out[name] = DrawnContrast(w, 0);
          }
          break;
        default:
          break;
      }
    }
    return out;
  }

  // Buttons pressed in: toggles and latches at 1.
  void PressAll(int panel, int value) {
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource == resource && (d.kind == Kind::Toggle || d.kind == Kind::Latch)) {
        SetCtrlVal(panel, d.id, value);
      }
    }
    QCoreApplication::processEvents();
  }

  QPalette saved_ = QApplication::palette();
};

TEST_F(ThemeContrastTest, EveryTextReadsOnItsBackgroundInALightAndADarkTheme) {
  const struct {
    const char* theme;
    QPalette palette;
  } themes[] = {{"light", LightPalette()}, {"dark", DarkPalette()}};
  const struct {
    const char* name;
    int* panel;
  } panels[] = {
      {"main", &panelMain}, {"debug", &panelDebug}, {"help", &panelHelp}, {"more", &panelMore}};
  for (const auto& t : themes) {
    QApplication::setPalette(t.palette);
    for (const auto& p : panels) {
      Fill(*p.panel);
      for (int pressed : {0, 1}) {
        PressAll(*p.panel, pressed);
        const std::map<std::string, double> readings = Readings(*p.panel);
        EXPECT_GT(readings.size(), 5u) << p.name;
        for (const auto& [ctrl, ratio] : readings) {
          EXPECT_GE(ratio, 4.5) << t.theme << " theme, " << p.name << " panel, " << ctrl
                                << (pressed ? " (pressed)" : "");
        }
      }
    }
  }
}

TEST_F(ThemeContrastTest, FieldsColouredByTheProgramKeepReadableText) {
  // The program colours a field red for a value out of range and white again after: in either
  // theme the text goes with the colour.
  const struct {
    int* panel;
    int ctrl;
    bool slide;
  } fields[] = {{&panelMain, PANELMAIN_FREQUENCY, true},
                {&panelMain, PANELMAIN_FREQ_BIG, false},
                {&panelDebug, PANELDEBUG_N_DIVIDER, false},
                {&panelDebug, PANELDEBUG_F_VCO, false},
                {&panelDebug, PANELDEBUG_BASE_FREQ, true}};
  for (const QPalette& palette : {LightPalette(), DarkPalette()}) {
    QApplication::setPalette(palette);
    for (const auto& f : fields) {
      DisplayPanel(*f.panel);
      for (int colour : {int{VAL_RED}, int{VAL_WHITE}, 0x000080}) {
        SetCtrlAttribute(*f.panel, f.ctrl, ATTR_TEXT_BGCOLOR, colour);
        QCoreApplication::processEvents();
        QWidget* w = f.slide ? ViewDigitalDisplay(*f.panel, f.ctrl) : ViewWidget(*f.panel, f.ctrl);
        ASSERT_NE(w, nullptr);
        EXPECT_GE(DrawnContrast(w->findChild<QLineEdit*>(), 1), 4.5)
            << "control " << f.ctrl << " on 0x" << std::hex << colour << " in the "
            << (palette.color(QPalette::Base).lightness() < 128 ? "dark" : "light") << " theme";
        if (colour == VAL_RED) {
          EXPECT_EQ(w->palette().color(QPalette::Base), QColor(Qt::red));
        }
      }
    }
  }
}

}  // namespace
