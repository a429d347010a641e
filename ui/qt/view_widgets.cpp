// The widget classes of the Qt view and the translation of Qt keys into panel key codes.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "panel/panel.h"
#include "ui/qt/view_internal.h"

namespace uiview {

int KeyCodeOf(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers();
  int bits = 0;
  if (mods & Qt::ControlModifier) bits |= VAL_MENUKEY_MODIFIER;
  if (mods & Qt::AltModifier) bits |= VAL_ALT_MODIFIER;
  const int key = e.key();
  int vkey = 0;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    vkey = VAL_F1_VKEY + (key - Qt::Key_F1);
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    vkey = VAL_ENTER_VKEY;
  } else if (key == Qt::Key_Escape) {
    vkey = VAL_ESC_VKEY;
  }
  if (vkey) {
    if (mods & Qt::ShiftModifier) bits |= VAL_SHIFT_MODIFIER;
    return vkey | bits;
  }
  // Printable characters carry their own case; with Ctrl the text is a control character, so
  // the key's letter is used instead.
  const QString text = e.text();
  if (!text.isEmpty() && text.at(0).isPrint()) return (text.at(0).unicode() & VAL_VKEY_MASK) | bits;
  if ((bits & VAL_MENUKEY_MODIFIER) && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
    int ch = key;
    if (ch >= 'A' && ch <= 'Z' && !(mods & Qt::ShiftModifier)) ch += 'a' - 'A';
    return ch | bits;
  }
  return 0;
}

namespace {
double Linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
}  // namespace

QColor TextColourOn(const QColor& bg) {
  const double lum =
      0.2126 * Linear(bg.redF()) + 0.7152 * Linear(bg.greenF()) + 0.0722 * Linear(bg.blueF());
  // Contrast with black is (lum + 0.05) / 0.05, with white 1.05 / (lum + 0.05).
  return (lum + 0.05) * (lum + 0.05) >= 0.05 * 1.05 ? QColor(Qt::black) : QColor(Qt::white);
}

// ---- NumericEdit ----------------------------------------------------------------------------

void NumericEdit::SetBinary(bool on) {
  if (binary_ == on) return;
  binary_ = on;
  if (on) setDecimals(0);
  lineEdit()->setText(textFromValue(value()));  // the value again, in the new radix
}

QString NumericEdit::textFromValue(double value) const {
  if (!binary_) return QDoubleSpinBox::textFromValue(value);
  const auto v = static_cast<unsigned long long>(value < 0 ? 0 : value);
  return QString::number(v, 2).rightJustified(16, QLatin1Char('0'));
}

double NumericEdit::valueFromText(const QString& text) const {
  if (!binary_) return QDoubleSpinBox::valueFromText(text);
  bool ok = false;
  const qulonglong v = text.trimmed().toULongLong(&ok, 2);
  return ok ? static_cast<double>(v) : value();
}

// The number a text stands for, read as the field shows numbers (its locale's decimal point and
// digit grouping); false for anything that is not one.
bool NumericEdit::TextNumber(const QString& text, double* value) const {
  QString t = text.trimmed();
  t.remove(locale().groupSeparator());
  bool ok = false;
  const double v = locale().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

QValidator::State NumericEdit::validate(QString& text, int& pos) const {
  if (!binary_) {
    // Qt refuses a keystroke that takes the number past a limit or past the digits shown: "300"
    // in a field that ends at 256 would become "30". Every keystroke of a number is kept
    // instead; the whole entry is limited and rounded when it is committed (fixup).
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    double v = 0;
    const QString t = text.trimmed();
    const bool sign = t == locale().negativeSign() || t == locale().positiveSign();
    return sign || TextNumber(text, &v) ? QValidator::Intermediate : QValidator::Invalid;
  }
  const QString t = text.trimmed();
  if (t.isEmpty()) return QValidator::Intermediate;
  if (t.size() > 16) return QValidator::Invalid;
  for (QChar c : t) {
    if (c != QLatin1Char('0') && c != QLatin1Char('1')) return QValidator::Invalid;
  }
  const double v = static_cast<double>(t.toULongLong(nullptr, 2));
  return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

bool NumericEdit::TakeTypedBeyond(double* typed) {
  if (!beyond_) return false;
  beyond_ = false;
  *typed = typedBeyond_;
  return true;
}

void NumericEdit::fixup(QString& text) const {
  double v = 0;
  if (binary_ || !TextNumber(text, &v)) return QDoubleSpinBox::fixup(text);
  if (v < minimum() || v > maximum()) {
    beyond_ = true;
    typedBeyond_ = v;
  }
  // The entry as a whole, limited to the field's range and shown with its digits.
  text = textFromValue(std::clamp(v, minimum(), maximum()));
}

// ---- SlideBar --------------------------------------------------------------------------------

void SlideBar::keyPressEvent(QKeyEvent* e) {
  if (!onStep) return QSlider::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      onStep(1);
      break;
    case Qt::Key_Down:
    case Qt::Key_Left:
      onStep(-1);
      break;
    case Qt::Key_PageUp:
      onStep(10);
      break;
    case Qt::Key_PageDown:
      onStep(-10);
      break;
    case Qt::Key_End:
      onStep(1e9);
      break;
    case Qt::Key_Home:
      onStep(-1e9);
      break;
    default:
      return QSlider::keyPressEvent(e);
  }
  e->accept();
}

void SlideBar::wheelEvent(QWheelEvent* e) {
  if (!onStep) return QSlider::wheelEvent(e);
  // One notch is 120; smooth-scrolling devices deliver parts of a notch.
  wheelAccu_ += e->angleDelta().y();
  while (wheelAccu_ >= 120) {
    wheelAccu_ -= 120;
    onStep(1);
  }
  while (wheelAccu_ <= -120) {
    wheelAccu_ += 120;
    onStep(-1);
  }
  e->accept();
}

void SlideBar::paintEvent(QPaintEvent* e) {
  QSlider::paintEvent(e);
  if (hasFocus()) DrawFocusFrame(this);
}

// ---- PanelButton -----------------------------------------------------------------------------

void DrawFocusFrame(QWidget* w) {
  QPainter p(w);
  p.setPen(QPen(w->palette().color(QPalette::Highlight), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(w->rect()).adjusted(1, 1, -1, -1));
}

void PanelButton::paintEvent(QPaintEvent* e) {
  QPushButton::paintEvent(e);
  if (hasFocus()) DrawFocusFrame(this);
}

// ---- Lamp, Decoration, PanelWindow -----------------------------------------------------------

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int d = qMin(width(), height()) - 2;
  const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
  QColor lit = isEnabled() ? onColor : onColor.darker(160);
  QColor off = QColor(40, 70, 45);
  QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d * 0.7);
  const QColor base = on_ ? lit : off;
  g.setColorAt(0, on_ ? base.lighter(170) : base.lighter(130));
  g.setColorAt(1, base);
  p.setBrush(g);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.drawEllipse(r);
}

void Decoration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  // A recessed frame: dark upper-left edge, light lower-right edge.
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
  p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
  p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
}

bool PanelWindow::eventFilter(QObject* o, QEvent* e) {
  return FilterCtrlEvent(o, e) || QWidget::eventFilter(o, e);
}

void PanelWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (onClose) onClose();
}

}  // namespace uiview
