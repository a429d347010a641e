// The widgets of one control: building them, copying the model into them, and turning what the
// operator does with them into the model's events.
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "panel/status.h"
#include "ui/qt/view_internal.h"

namespace uiview {
namespace {

constexpr int kDefaultPointSize = 13;
// Numbers beyond this are shown as this; the model keeps the exact range.
constexpr double kDisplayLimit = 1e15;
constexpr int kMaxSlideSteps = 100000;
constexpr char kPanelProp[] = "prbsPanel";
constexpr char kCtrlProp[] = "prbsCtrl";
constexpr char kKeyProp[] = "prbsKeys";

// > 0 while the view moves the focus where the model asked.
int gSettingFocus = 0;

bool IsFloatSlide(const CtrlView& cv) {
  return cv.def->kind == Kind::Slide && cv.def->type == DType::Float;
}

double Clamp(double v, double lo, double hi) {
  return std::max(lo, std::min(hi, v));
}

double DisplayRange(double v) {
  if (std::isnan(v)) return 0;
  return Clamp(v, -kDisplayLimit, kDisplayLimit);
}

// Removes the rounding noise of repeated steps (2.7 + 0.001 giving 2.7010000000000001) without
// touching any step the controls use.
double Tidy(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e6) return v;
  return std::round(v * 1e9) / 1e9;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Attr(const CtrlView& cv, int attribute) {
  std::string s;
  GetCtrlAttribute(cv.panel, cv.id, attribute, &s);
  return s;
}

int IntAttr(const CtrlView& cv, int attribute, int fallback) {
  int v = fallback;
  return GetCtrlAttribute(cv.panel, cv.id, attribute, &v) < 0 ? fallback : v;
}

double DoubleAttr(const CtrlView& cv, int attribute, double fallback) {
  double v = fallback;
  return GetCtrlAttribute(cv.panel, cv.id, attribute, &v) < 0 ? fallback : v;
}

// Marks a widget as part of a control so that the event filter knows whom it belongs to.
void Tag(QWidget* w, const CtrlView& cv, bool keys) {
  w->setProperty(kPanelProp, cv.panel);
  w->setProperty(kCtrlProp, cv.id);
  if (keys) w->setProperty(kKeyProp, true);
  w->setContextMenuPolicy(Qt::NoContextMenu);
}

// Every widget the control shows, for dimming, hiding and tooltips.
std::vector<QWidget*> Parts(const CtrlView& cv) {
  std::vector<QWidget*> parts;
  for (QWidget* w : {static_cast<QWidget*>(cv.body), static_cast<QWidget*>(cv.label),
                     static_cast<QWidget*>(cv.num)}) {
    if (w && std::find(parts.begin(), parts.end(), w) == parts.end()) parts.push_back(w);
  }
  return parts;
}

// The widget whose text follows the control's point size.
QWidget* TextWidget(const CtrlView& cv) {
  if (cv.num) return cv.num;
  return cv.body;
}

// ---- operator actions --------------------------------------------------------------------------

void Guarded(const std::function<void()>& f) {
  ++gViewWriting;
  f();
  --gViewWriting;
}

// A typed number the field or the control's callback limited to an end of the range is told on
// the status line ("Limited to 22.6 GHz"), so the operator knows why the value is not what was
// typed. A typed value the callback reads otherwise (a frequency in MHz) is no limit.
void TellLimited(const CtrlView& cv, double typed) {
  double now = 0, lo = 0, hi = 0;
  if (GetCtrlVal(cv.panel, cv.id, &now) < 0) return;
  GetCtrlAttribute(cv.panel, cv.id, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(cv.panel, cv.id, ATTR_MAX_VALUE, &hi);
  const double tol = 1e-9 * std::max(1.0, std::fabs(now));
  const bool atHigh = std::fabs(now - hi) <= tol && typed > hi;
  const bool atLow = std::fabs(now - lo) <= tol && typed < lo;
  if (!atHigh && !atLow) return;
  const char* unit = UnitOf(cv.def->panelResource, cv.def->constName);
  // With the digits the control shows, less trailing zeros: 22.6, 3.3, 256.
  QString number = QString::number(now, 'f', std::max(0, cv.precision));
  if (number.contains(QLatin1Char('.'))) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(QLatin1Char('.'))) number.chop(1);
  }
  QString text = QStringLiteral("Limited to %1").arg(number);
  if (*unit) text += QLatin1Char(' ') + QString::fromLatin1(unit);
  SetStatusText(text.toStdString());
}

void OnNumeric(int panel, int ctrl, double v) {
  CtrlView* cv = FindCtrlView(panel, ctrl);
  if (!cv) return;
  // A held arrow sends every value as a change; the release of the button commits.
  const bool commit = !cv->arrowHeld;
  if (!commit) cv->pendingCommit = true;
  double typed = v;
  const bool typedBeyond = cv->num && cv->num->TakeTypedBeyond(&typed);
  OperatorSetValue(panel, ctrl, v, commit);
  if ((cv = FindCtrlView(panel, ctrl)) == nullptr) return;
  if (commit && (typedBeyond || cv->def->operatorUnchecked)) TellLimited(*cv, typed);
  RefreshValue(*cv);
}

double SlideValueAt(const CtrlView& cv, int pos) {
  if (cv.slideSteps <= 0) return cv.slideMin;
  if (pos <= 0) return cv.slideMin;
  if (pos >= cv.slideSteps) return cv.slideMax;
  double v = cv.slideMin + (cv.slideMax - cv.slideMin) * pos / cv.slideSteps;
  if (cv.slideIncr > 0) v = std::round(v / cv.slideIncr) * cv.slideIncr;
  return Tidy(Clamp(v, cv.slideMin, cv.slideMax));
}

int SlidePosOf(const CtrlView& cv, double v) {
  if (cv.slideSteps <= 0 || !(cv.slideMax > cv.slideMin)) return 0;
  const double f = (v - cv.slideMin) / (cv.slideMax - cv.slideMin);
  return static_cast<int>(std::lround(Clamp(f, 0, 1) * cv.slideSteps));
}

void OnSlideMoved(int panel, int ctrl, int pos) {
  CtrlView* cv = FindCtrlView(panel, ctrl);
  if (!cv) return;
  const bool dragging = cv->slide->isSliderDown();
  if (dragging) cv->pendingCommit = true;
  OperatorSetValue(panel, ctrl, SlideValueAt(*cv, pos), !dragging);
  if ((cv = FindCtrlView(panel, ctrl)) != nullptr) RefreshValue(*cv);
}

void OnSlideReleased(int panel, int ctrl) {
  CtrlView* cv = FindCtrlView(panel, ctrl);
  if (!cv || !cv->pendingCommit) return;
  cv->pendingCommit = false;
  CallCtrlCallback(panel, ctrl, EVENT_COMMIT);
}

// Keys and the wheel step a slide from its current value by its increment.
void OnSlideStep(int panel, int ctrl, double steps) {
  double v = 0, incr = 0, lo = 0, hi = 0;
  if (GetCtrlVal(panel, ctrl, &v) < 0) return;
  GetCtrlAttribute(panel, ctrl, ATTR_INCR_VALUE, &incr);
  GetCtrlAttribute(panel, ctrl, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(panel, ctrl, ATTR_MAX_VALUE, &hi);
  if (steps >= 1e9) {
    v = hi;
  } else if (steps <= -1e9) {
    v = lo;
  } else {
    v = Tidy(Clamp(v + steps * incr, lo, hi));
  }
  OperatorSetValue(panel, ctrl, v, true);
}

void OnClick(int panel, int ctrl) {
  OperatorClick(panel, ctrl);
  // The model may have refused (a dimmed control): show its value, not Qt's guess.
  if (CtrlView* cv = FindCtrlView(panel, ctrl)) RefreshValue(*cv);
}

void OnTimer(int panel, int ctrl) {
  CtrlView* cv = FindCtrlView(panel, ctrl);
  // A callback that waits while processing events must not be entered again by its own timer.
  if (!cv || cv->firing) return;
  cv->firing = true;
  FireTimer(panel, ctrl);
  if ((cv = FindCtrlView(panel, ctrl)) != nullptr) cv->firing = false;
}

// ---- text boxes ------------------------------------------------------------------------------

void InsertAtEnd(QPlainTextEdit* te, const std::string& s) {
  if (s.empty()) return;
  QString t = Q(s);
  t.remove(QLatin1Char('\r'));
  QTextCursor c(te->document());
  c.movePosition(QTextCursor::End);
  c.insertText(t);
}

// Shows the model's text with as little work as the change allows: text appended at the end is
// inserted, whole lines dropped at the start (the model keeps a text box within its limit) are
// removed; anything else is shown afresh.
void RefreshTextBox(CtrlView& cv) {
  std::string now;
  if (GetCtrlVal(cv.panel, cv.id, &now) < 0) return;
  const std::string& old = cv.shown;
  QPlainTextEdit* te = cv.text;
  if (now.size() >= old.size() && now.compare(0, old.size(), old) == 0) {
    InsertAtEnd(te, now.substr(old.size()));
  } else {
    size_t k = old.find('\n');
    bool found = false;
    while (k != std::string::npos) {
      ++k;
      const size_t rest = old.size() - k;
      if (rest <= now.size() && now.compare(0, rest, old, k, rest) == 0) {
        found = true;
        break;
      }
      k = old.find('\n', k);
    }
    if (found) {
      const int lines = static_cast<int>(std::count(old.begin(), old.begin() + k, '\n'));
      QTextCursor c(te->document());
      c.movePosition(QTextCursor::Start);
      c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lines);
      c.removeSelectedText();
      InsertAtEnd(te, now.substr(old.size() - k));
    } else {
      QString t = Q(now);
      t.remove(QLatin1Char('\r'));
      te->setPlainText(t);
    }
  }
  cv.shown = std::move(now);
  te->verticalScrollBar()->setValue(te->verticalScrollBar()->maximum());
}

// ---- placement -------------------------------------------------------------------------------

void PlaceLabel(CtrlView& cv, const QRect& r) {
  if (!cv.label) return;
  const LabelSide side = cv.layout ? cv.layout->label : LabelSide::Above;
  if (cv.label->text().isEmpty() || side == LabelSide::None) {
    cv.label->hide();
    return;
  }
  cv.label->adjustSize();
  const QSize s = cv.label->size();
  QPoint at;
  switch (side) {
    case LabelSide::Left:
      at = QPoint(r.left() - s.width() - 4, r.top() + (r.height() - s.height()) / 2);
      break;
    case LabelSide::Right:
      at = QPoint(r.right() + 5, r.top() + (r.height() - s.height()) / 2);
      break;
    case LabelSide::Below:
      at = QPoint(r.left(), r.bottom() + 2);
      break;
    default:
      at = QPoint(r.left(), r.top() - s.height() - 1);
      break;
  }
  cv.label->move(std::max(0, at.x()), std::max(0, at.y()));
}

void ApplyFont(CtrlView& cv, int pointSize) {
  QWidget* w = TextWidget(cv);
  if (!w) return;
  QFont f = w->font();
  const unsigned style = cv.layout ? cv.layout->style : 0;
  if (style & kLayoutMono) {
    static const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    f.setFamily(fixed);
    f.setStyleHint(QFont::Monospace);
  }
  f.setBold(style & kLayoutBold);
  // The model's text size is in pixels, as the panels were drawn in.
  f.setPixelSize(pointSize > 0 ? pointSize : kDefaultPointSize);
  // A control that asks for the font it already has (most do: the panel's) is left alone;
  // setting it anyway would resolve the font afresh for every control.
  if (f == w->font()) return;
  w->setFont(f);
}

void ApplyBackground(CtrlView& cv, int rgb) {
  QWidget* w = cv.num    ? static_cast<QWidget*>(cv.num)
               : cv.line ? static_cast<QWidget*>(cv.line)
                         : static_cast<QWidget*>(cv.text);
  if (!w) return;
  // The model's white is the plain field of the panels as drawn: shown in the desktop theme's
  // own field colours, background and text both, so that a dark theme keeps its light text on
  // its dark fields. Any other colour (red for a value out of range) is shown as given, with
  // the text colour that reads best on it.
  QPalette pal;
  if (rgb != VAL_WHITE) {
    const QColor bg((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    pal.setColor(QPalette::Base, bg);
    pal.setColor(QPalette::Text, TextColourOn(bg));
  }
  w->setPalette(pal);
}

void ApplyRange(CtrlView& cv) {
  const double lo = DoubleAttr(cv, ATTR_MIN_VALUE, 0);
  const double hi = DoubleAttr(cv, ATTR_MAX_VALUE, 0);
  const double incr = DoubleAttr(cv, ATTR_INCR_VALUE, 1);
  cv.precision = IntAttr(cv, ATTR_PRECISION, 0);
  if (cv.num) {
    QSignalBlocker block(cv.num);
    if (!cv.num->Binary()) cv.num->setDecimals(cv.precision);
    // A control whose callback reads out-of-range entries itself (a frequency typed in MHz)
    // takes any number typed; arrows, keys and the slide still keep to the range.
    if (cv.def->operatorUnchecked) {
      cv.num->setRange(-kDisplayLimit, kDisplayLimit);
    } else {
      cv.num->setRange(DisplayRange(lo), DisplayRange(hi));
    }
    cv.num->setSingleStep(incr);
  }
  if (cv.slide) {
    cv.slideMin = lo;
    cv.slideMax = hi;
    cv.slideIncr = incr;
    const double span = hi - lo;
    int steps = 0;
    if (std::isfinite(span) && span > 0) {
      const double n = incr > 0 ? std::ceil(span / incr - 1e-9) : 1000;
      steps = static_cast<int>(Clamp(n, 1, kMaxSlideSteps));
    }
    cv.slideSteps = steps;
    QSignalBlocker block(cv.slide);
    cv.slide->setRange(0, steps);
    cv.slide->setPageStep(std::max(1, steps / 10));
  }
}

}  // namespace

// ---- building --------------------------------------------------------------------------------

void BuildCtrl(PanelView& pv, CtrlView& cv) {
  QWidget* canvas = pv.canvas;
  const int panel = cv.panel;
  const int id = cv.id;
  const CtrlDef& d = *cv.def;
  auto makeLabel = [&] {
    cv.label = new QLabel(canvas);
    Tag(cv.label, cv, false);
  };
  switch (d.kind) {
    case Kind::Numeric: {
      auto* e = new NumericEdit(canvas);
      e->setKeyboardTracking(false);
      e->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
      e->SetBinary(d.binary);
      const bool display = cv.layout && (cv.layout->style & kLayoutNoArrows);
      if (d.indicator) e->setReadOnly(true);
      if (d.indicator || display) e->setButtonSymbols(QAbstractSpinBox::NoButtons);
      cv.num = e;
      cv.body = e;
      Tag(e, cv, true);
      Tag(e->Edit(), cv, false);
      QObject::connect(e, &QDoubleSpinBox::valueChanged,
                       [panel, id](double v) { OnNumeric(panel, id, v); });
      makeLabel();
      break;
    }
    case Kind::Slide: {
      auto* s = new SlideBar(canvas);
      s->setTracking(true);
      s->onStep = [panel, id](double n) { OnSlideStep(panel, id, n); };
      auto* e = new NumericEdit(canvas);
      e->setKeyboardTracking(false);
      e->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
      e->setButtonSymbols(QAbstractSpinBox::NoButtons);
      e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cv.slide = s;
      cv.num = e;
      cv.body = s;
      Tag(s, cv, true);
      Tag(e, cv, true);
      Tag(e->Edit(), cv, false);
      QObject::connect(s, &QSlider::valueChanged,
                       [panel, id](int pos) { OnSlideMoved(panel, id, pos); });
      QObject::connect(s, &QSlider::sliderReleased, [panel, id] { OnSlideReleased(panel, id); });
      QObject::connect(e, &QDoubleSpinBox::valueChanged,
                       [panel, id](double v) { OnNumeric(panel, id, v); });
      makeLabel();
      break;
    }
    case Kind::Ring: {
      auto* r = new QComboBox(canvas);
      cv.ring = r;
      cv.body = r;
      Tag(r, cv, true);
      QObject::connect(r, &QComboBox::activated,
                       [panel, id](int index) { OperatorSelectIndex(panel, id, index); });
      makeLabel();
      break;
    }
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Command: {
      auto* b = new PanelButton(canvas);
      b->setCheckable(d.kind != Kind::Command);
      b->setAutoDefault(false);
      // Latches light up while on; toggles name their state in their text and just stay in.
      if (d.kind == Kind::Latch) {
        b->setStyleSheet(
            "QPushButton:checked { background-color: #8fd68f; color: #000000;"
            " border: 1px solid #4b8b4b; border-radius: 3px; }");
      } else if (d.kind == Kind::Toggle) {
        b->setStyleSheet(
            "QPushButton:checked { background-color: #cfcfcf; color: #000000;"
            " border: 1px inset #7a7a7a; border-radius: 3px; }");
      }
      cv.button = b;
      cv.body = b;
      Tag(b, cv, true);
      QObject::connect(b, &QPushButton::clicked, [panel, id] { OnClick(panel, id); });
      if (d.kind == Kind::Toggle) makeLabel();
      break;
    }
    case Kind::Led: {
      auto* l = new Lamp(canvas);
      cv.lamp = l;
      cv.body = l;
      Tag(l, cv, false);
      makeLabel();
      break;
    }
    case Kind::String: {
      auto* e = new QLineEdit(canvas);
      cv.line = e;
      cv.body = e;
      Tag(e, cv, true);
      QObject::connect(e, &QLineEdit::textEdited, [panel, id](const QString& t) {
        if (CtrlView* c = FindCtrlView(panel, id)) c->edited = true;
        OperatorSetText(panel, id, t.toStdString(), false);
      });
      QObject::connect(e, &QLineEdit::editingFinished, [panel, id] {
        CtrlView* c = FindCtrlView(panel, id);
        if (!c || !c->edited) return;
        c->edited = false;
        CallCtrlCallback(panel, id, EVENT_COMMIT);
      });
      makeLabel();
      break;
    }
    case Kind::TextBox: {
      // A log the program writes; the operator reads, selects and copies it.
      auto* t = new QPlainTextEdit(canvas);
      t->setReadOnly(true);
      t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      t->setFocusPolicy(Qt::StrongFocus);
      t->setLineWrapMode(QPlainTextEdit::NoWrap);
      cv.text = t;
      cv.body = t;
      Tag(t, cv, true);
      Tag(t->viewport(), cv, false);
      makeLabel();
      break;
    }
    case Kind::TextMsg: {
      auto* m = new QLabel(canvas);
      m->setAlignment(
          (cv.layout && (cv.layout->style & kLayoutCenter) ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignVCenter);
      cv.msg = m;
      cv.body = m;
      Tag(m, cv, false);
      break;
    }
    case Kind::Timer: {
      cv.timer = new QTimer(pv.window);
      QObject::connect(cv.timer, &QTimer::timeout, [panel, id] { OnTimer(panel, id); });
      break;
    }
    case Kind::Decoration: {
      auto* w = new Decoration(canvas);
      cv.body = w;
      Tag(w, cv, false);
      w->lower();
      break;
    }
  }
  for (QWidget* w : Parts(cv)) {
    w->installEventFilter(pv.window);
    for (QObject* child : w->children()) {
      if (child->isWidgetType() && child->property(kCtrlProp).isValid()) {
        child->installEventFilter(pv.window);
      }
    }
  }
  if (cv.text) cv.text->viewport()->installEventFilter(pv.window);
}

// ---- model to widgets --------------------------------------------------------------------------

void RefreshAttrs(CtrlView& cv) {
  const Kind kind = cv.def->kind;
  if (kind == Kind::Timer) {
    const double interval = DoubleAttr(cv, ATTR_INTERVAL, 0);
    const bool enabled = IntAttr(cv, ATTR_ENABLED, 0) != 0;
    const int ms = static_cast<int>(std::lround(Clamp(interval * 1000, 1, 1e9)));
    if (cv.timer->interval() != ms) cv.timer->setInterval(ms);
    if (enabled && interval > 0) {
      if (!cv.timer->isActive()) cv.timer->start();
    } else {
      cv.timer->stop();
    }
    return;
  }
  const bool visible = IntAttr(cv, ATTR_VISIBLE, 1) != 0;
  const bool dimmed = IntAttr(cv, ATTR_DIMMED, 0) != 0;
  std::string tip = Attr(cv, ATTR_TOOLTIP_TEXT);
  // A dimmed control says why it is dimmed, when the program knows.
  if (dimmed) {
    const std::string why = DimReason(cv.panel, cv.id);
    if (!why.empty()) tip = tip.empty() ? "Dimmed: " + why : tip + "\n(dimmed: " + why + ")";
  }
  const std::string label = Attr(cv, ATTR_LABEL_TEXT);

  if (cv.num || cv.slide) ApplyRange(cv);
  if (kind != Kind::Decoration && kind != Kind::Led) {
    ApplyFont(cv, IntAttr(cv, ATTR_TEXT_POINT_SIZE, kDefaultPointSize));
  }
  if (kind != Kind::Decoration) ApplyBackground(cv, IntAttr(cv, ATTR_TEXT_BGCOLOR, 0xFFFFFF));

  if (cv.button && kind != Kind::Toggle) cv.button->setText(Q(label));
  if (cv.label) cv.label->setText(Q(label));

  QRect r(IntAttr(cv, ATTR_LEFT, 0), IntAttr(cv, ATTR_TOP, 0), IntAttr(cv, ATTR_WIDTH, 0),
          IntAttr(cv, ATTR_HEIGHT, 0));
  if (cv.msg) {
    // A text message grows to show its whole text.
    const QSize hint = cv.msg->sizeHint();
    r.setWidth(std::max(r.width(), hint.width()));
    r.setHeight(std::max(r.height(), hint.height()));
  }
  if (r.width() <= 0 || r.height() <= 0) r.setSize(cv.body->sizeHint());
  cv.body->setGeometry(r);
  QRect whole = r;
  if (cv.slide) {
    const int digLeft = IntAttr(cv, ATTR_DIG_DISP_LEFT, 0);
    const int digWidth = IntAttr(cv, ATTR_DIG_DISP_WIDTH, 0);
    if (digWidth > 0) {
      cv.num->setGeometry(digLeft, r.top(), digWidth, r.height());
    } else {
      cv.num->setGeometry(r.right() + 4, r.top(), 64, r.height());
    }
    whole = r.united(cv.num->geometry());
  }
  if (cv.label) {
    // Left labels sit left of the slide, the others relative to the whole control.
    PlaceLabel(cv, cv.layout && cv.layout->label == LabelSide::Left ? r : whole);
  }

  for (QWidget* w : Parts(cv)) {
    w->setToolTip(Q(tip));
    w->setEnabled(!dimmed);
    if (w == cv.label &&
        (cv.label->text().isEmpty() || (cv.layout && cv.layout->label == LabelSide::None))) {
      w->hide();
    } else {
      w->setVisible(visible);
    }
  }
  // On and off texts of toggles; slider positions after a change of range.
  if (kind == Kind::Toggle || cv.slide || cv.num) RefreshValue(cv);
}

void RefreshItems(CtrlView& cv) {
  if (!cv.ring) return;
  QSignalBlocker block(cv.ring);
  cv.ring->clear();
  int n = 0;
  GetNumListItems(cv.panel, cv.id, &n);
  for (int i = 0; i < n; ++i) {
    std::string label;
    GetLabelFromIndex(cv.panel, cv.id, i, &label);
    cv.ring->addItem(Q(label));
  }
}

void RefreshValue(CtrlView& cv) {
  switch (cv.def->kind) {
    case Kind::Numeric:
    case Kind::Slide: {
      double v = 0;
      if (GetCtrlVal(cv.panel, cv.id, &v) < 0) return;
      if (cv.num) {
        QSignalBlocker block(cv.num);
        cv.num->setValue(DisplayRange(v));
      }
      if (cv.slide) {
        QSignalBlocker block(cv.slide);
        cv.slide->setValue(SlidePosOf(cv, v));
      }
      break;
    }
    case Kind::Ring: {
      int index = -1;
      if (GetCtrlIndex(cv.panel, cv.id, &index) < 0) index = -1;
      QSignalBlocker block(cv.ring);
      if (index >= cv.ring->count()) RefreshItems(cv);
      cv.ring->setCurrentIndex(index);
      break;
    }
    case Kind::Toggle:
    case Kind::Latch: {
      int v = 0;
      GetCtrlVal(cv.panel, cv.id, &v);
      QSignalBlocker block(cv.button);
      cv.button->setChecked(v != 0);
      if (cv.def->kind == Kind::Toggle) {
        cv.button->setText(Q(Attr(cv, v ? ATTR_ON_TEXT : ATTR_OFF_TEXT)));
      }
      break;
    }
    case Kind::Led: {
      int v = 0;
      GetCtrlVal(cv.panel, cv.id, &v);
      cv.lamp->SetOn(v != 0);
      break;
    }
    case Kind::String: {
      std::string s;
      GetCtrlVal(cv.panel, cv.id, &s);
      const QString q = Q(s);
      if (cv.line->text() != q) {
        QSignalBlocker block(cv.line);
        cv.line->setText(q);
      }
      break;
    }
    case Kind::TextBox:
      RefreshTextBox(cv);
      break;
    case Kind::TextMsg: {
      std::string s;
      GetCtrlVal(cv.panel, cv.id, &s);
      const QString q = Q(s);
      if (cv.msg->text() != q) {
        cv.msg->setText(q);
        // Sized as RefreshAttrs sizes it: its place, grown to the whole text (and back when
        // the text gets shorter again).
        const QSize hint = cv.msg->sizeHint();
        QRect r = cv.msg->geometry();
        r.setWidth(std::max(IntAttr(cv, ATTR_WIDTH, 0), hint.width()));
        r.setHeight(std::max(IntAttr(cv, ATTR_HEIGHT, 0), hint.height()));
        cv.msg->setGeometry(r);
      }
      break;
    }
    default:
      break;
  }
}

void FocusCtrl(CtrlView& cv) {
  QWidget* w = cv.slide ? static_cast<QWidget*>(cv.slide) : cv.body;
  if (!w || cv.def->kind == Kind::Decoration || cv.def->kind == Kind::TextMsg) return;
  // Typing in a slide's digital display keeps the focus there.
  QWidget* has = w->window()->focusWidget();
  if (has && (has == cv.body || has == cv.num || (cv.num && has == cv.num->Edit()))) return;
  // Only the focus-in of this move is not reported back; whatever the focus-out of another
  // control sets off (a finished entry, say) is shown as usual.
  ++gSettingFocus;
  w->setFocus(Qt::OtherFocusReason);
  --gSettingFocus;
}

// ---- events no signal carries ------------------------------------------------------------------

bool FilterCtrlEvent(QObject* o, QEvent* e) {
  const QVariant pv = o->property(kPanelProp);
  const QVariant cvar = o->property(kCtrlProp);
  if (!pv.isValid() || !cvar.isValid()) return false;
  const int panel = pv.toInt();
  const int ctrl = cvar.toInt();
  CtrlView* cv = FindCtrlView(panel, ctrl);
  if (!cv) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(e);
      const bool press = e->type() != QEvent::MouseButtonRelease;
      if (me->button() == Qt::RightButton) {
        CallCtrlCallback(panel, ctrl, press ? EVENT_RIGHT_CLICK : EVENT_RIGHT_CLICK_UP);
        return true;
      }
      // A numeric's arrows belong to the spin box itself, its text to the inner line edit.
      if (me->button() == Qt::LeftButton && cv->num && o == cv->num &&
          cv->def->kind == Kind::Numeric) {
        cv->arrowHeld = press;
        if (!press && cv->pendingCommit) {
          cv->pendingCommit = false;
          CallCtrlCallback(panel, ctrl, EVENT_COMMIT);
        }
      }
      return false;
    }
    case QEvent::ContextMenu:
      return true;
    case QEvent::Wheel: {
      if (!IsFloatSlide(*cv)) return false;
      // The control's callback does the stepping (and knows whether the right button is
      // held); the widget must not step as well.
      cv->wheelAccu += static_cast<QWheelEvent*>(e)->angleDelta().y();
      while (cv->wheelAccu >= 120 || cv->wheelAccu <= -120) {
        const bool up = cv->wheelAccu > 0;
        cv->wheelAccu += up ? -120 : 120;
        CallCtrlCallback(panel, ctrl, EVENT_MOUSE_WHEEL_SCROLL,
                         up ? MOUSE_WHEEL_SCROLL_UP : MOUSE_WHEEL_SCROLL_DOWN);
      }
      return true;
    }
    case QEvent::ShortcutOverride:
      // Escape closes a secondary panel, but in the message log it is a key of its own: the
      // log's callback reads the keys typed there.
      if (cv->def->kind == Kind::TextBox && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        e->accept();
        return true;
      }
      return false;
    case QEvent::KeyPress: {
      if (!o->property(kKeyProp).isValid()) return false;
      const int code = KeyCodeOf(*static_cast<QKeyEvent*>(e));
      // A callback that returns non-zero keeps the key from the control.
      return code != 0 && CallCtrlCallback(panel, ctrl, EVENT_KEYPRESS, code) > 0;
    }
    case QEvent::FocusIn:
      if (o->property(kKeyProp).isValid() && gViewWriting == 0 && gSettingFocus == 0) {
        Guarded([&] { SetActiveCtrl(panel, ctrl); });
      }
      return false;
    default:
      return false;
  }
}

}  // namespace uiview
