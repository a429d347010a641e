// Inner parts of the Qt view, shared by view*.cpp and layout*.cpp only.
#pragma once

#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "panel/panel.h"
#include "panel/uir_types.h"
#include "ui/qt/view.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QScrollArea;
class QTimer;
class QKeyEvent;
class QPaintEvent;
class QWheelEvent;

namespace uiview {

// One panel's placement table.
struct PanelLayout {
  int resourceId;
  const CtrlLayout* ctrls;
  int count;
  const char* closeCtrl;  // hidden button whose commit a click on the close box stands for
};

extern const PanelLayout kMainLayout;
extern const PanelLayout kDebugLayout;
extern const PanelLayout kHelpLayout;
extern const PanelLayout kMoreLayout;
const PanelLayout* FindPanelLayout(int panelResource);

// The keyboard side of a menu or menu item: the letter underlined in its text (Alt+letter on
// the bar, the letter alone in an open menu) and its shortcut key, "" for none.
struct MenuKey {
  const char* constName;
  char mnemonic;
  const char* shortcut;
};
const MenuKey* FindMenuKey(const char* constName);
// The unit a control's value is in ("GHz", "V", "s"), for the status line; "" for none.
const char* UnitOf(int panelResource, const char* constName);
// The menu text with the mnemonic marked ('&' before its first occurrence; other '&' doubled).
QString MenuTextWithMnemonic(const char* text, char mnemonic);

// Key code of panel.h for a Qt key event: virtual keys (F1..F12, Enter, Esc) with every
// modifier bit, printable characters as their code with Ctrl/Alt bits. 0 when the key has no
// code (a lone modifier, for example).
int KeyCodeOf(const QKeyEvent& e);

// Black or white, whichever has the higher contrast on bg (relative luminance as the web's
// accessibility guidelines define it).
QColor TextColourOn(const QColor& bg);

// Entry field of numerics and of slides' digital displays. Shows base 2 with 16 digits when
// binary is set. A typed entry is taken whole when it is committed (Return, Tab, the focus
// leaving): past a limit it becomes the limit, never the digits that happened to fit.
class NumericEdit : public QDoubleSpinBox {
 public:
  explicit NumericEdit(QWidget* parent) : QDoubleSpinBox(parent) {}
  void SetBinary(bool on);
  bool Binary() const { return binary_; }
  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  QLineEdit* Edit() const { return lineEdit(); }
  // The number last typed beyond the field's range (fixup limited it), taken once; false when
  // the last entry was within the range.
  bool TakeTypedBeyond(double* typed);

 private:
  bool TextNumber(const QString& text, double* value) const;
  bool binary_ = false;
  mutable bool beyond_ = false;
  mutable double typedBeyond_ = 0;
};

// The slide of a numeric slide. Keys and (for slides the view steps itself) the wheel step the
// model's value by the control's increment instead of moving by slider positions.
class SlideBar : public QSlider {
 public:
  explicit SlideBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
  std::function<void(double steps)> onStep;  // +n up, -n down; +/-1e9 for End/Home
 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int wheelAccu_ = 0;
};

// A command, toggle or latching button that draws a frame in the theme's highlight colour
// while it has the keyboard focus (the styles' own focus cue is faint or missing on some).
class PanelButton : public QPushButton {
 public:
  explicit PanelButton(QWidget* parent) : QPushButton(parent) {}

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// The focus frame both buttons and slides draw.
void DrawFocusFrame(QWidget* w);

// A round lamp, lit at 1.
class Lamp : public QWidget {
 public:
  explicit Lamp(QWidget* parent) : QWidget(parent) {}
  void SetOn(bool on) {
    if (on_ != on) {
      on_ = on;
      update();
    }
  }
  bool On() const { return on_; }
  QColor onColor = QColor(40, 220, 60);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_ = false;
};

// A framed shape without value: the group frames of a panel.
class Decoration : public QWidget {
 public:
  explicit Decoration(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Top-level window of a panel. The close box does not close the window; it asks the panel's
// close button instead.
// The window is also the event filter of its controls' widgets.
class PanelWindow : public QWidget {
 public:
  PanelWindow() : QWidget(nullptr) {}
  std::function<void()> onClose;
  bool eventFilter(QObject* o, QEvent* e) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
};

class PanelWindow;

// The widgets of one control. Which members are set depends on the kind.
struct CtrlView {
  int panel = 0;
  int id = 0;
  const CtrlDef* def = nullptr;
  const CtrlLayout* layout = nullptr;
  QWidget* body = nullptr;     // the widget placed at the control's geometry
  QLabel* label = nullptr;     // caption beside the control
  NumericEdit* num = nullptr;  // numeric entry, or a slide's digital display
  SlideBar* slide = nullptr;
  QComboBox* ring = nullptr;
  QPushButton* button = nullptr;
  Lamp* lamp = nullptr;
  QLineEdit* line = nullptr;
  QPlainTextEdit* text = nullptr;
  QLabel* msg = nullptr;
  QTimer* timer = nullptr;
  std::string shown;  // text box: the text on display
  // Slides: range the slider positions stand for.
  double slideMin = 0, slideMax = 0, slideIncr = 0;
  int slideSteps = 0;
  int precision = 0;
  bool arrowHeld = false;      // a mouse button holds a numeric's arrow
  bool pendingCommit = false;  // values changed by a drag or held arrow, commit still due
  bool edited = false;         // a string was typed into since its last commit
  bool firing = false;         // a timer's callback is running
  int wheelAccu = 0;
};

struct PanelView {
  int handle = 0;
  int resource = 0;
  const PanelDef* def = nullptr;
  const PanelLayout* layout = nullptr;
  PanelWindow* window = nullptr;  // owns every widget and timer of the panel
  QWidget* canvas = nullptr;
  QScrollArea* scroll = nullptr;  // holds the canvas (and the status line)
  QMenuBar* bar = nullptr;
  int top = 0, left = 0;  // the model's panel position last applied
  bool placed = false;    // the program has placed the panel (else the window system does)
  bool built = false;     // menu bar and controls made (at the first show); timers always are
  // The main panel's status line, below its client area: the last message and the remote
  // indication.
  QWidget* status = nullptr;
  QLabel* statusText = nullptr;
  QLabel* remote = nullptr;
  std::map<int, CtrlView> ctrls;
};

// view_ctrl.cpp: the widgets of one control, and copying the model into them.
bool FilterCtrlEvent(QObject* o, QEvent* e);
void BuildCtrl(PanelView& pv, CtrlView& cv);
void RefreshAttrs(CtrlView& cv);
void RefreshValue(CtrlView& cv);
void RefreshItems(CtrlView& cv);
void FocusCtrl(CtrlView& cv);

// view_focus.cpp: the keyboard order of a panel. Tab goes through the controls row by row,
// left to right, as they are placed; readouts (indicators, displays, the message log) are
// passed by.
bool IsReadout(const CtrlView& cv);
void ApplyTabOrder(PanelView& pv);

// view.cpp
CtrlView* FindCtrlView(int panel, int control);
// Shows the status line's text and remote indication as the model has them now.
void RefreshStatusLine();
// > 0 while the view itself writes to the model; its own notifications are then ignored.
extern int gViewWriting;

}  // namespace uiview
