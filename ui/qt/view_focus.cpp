// The Tab order of a panel: its controls in reading order (row by row, left to right), the
// order an operator expects from how they are placed, not the order they were defined in.
#include <QAbstractSpinBox>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/qt/view_internal.h"

namespace uiview {

bool IsReadout(const CtrlView& cv) {
  if (cv.def->indicator || cv.def->kind == Kind::TextBox) return true;
  return cv.layout && (cv.layout->style & (kLayoutNoArrows | kLayoutReadout));
}

namespace {

struct Stop {
  QWidget* widget;
  QRect rect;  // in panel coordinates
};

// The widgets of a control that Tab stops at: a slide's bar and then its digital display,
// otherwise the control's one widget.
std::vector<QWidget*> Stops(const CtrlView& cv) {
  switch (cv.def->kind) {
    case Kind::Slide:
      return {cv.slide, cv.num};
    case Kind::Numeric:
    case Kind::Ring:
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Command:
    case Kind::String:
      return {cv.body};
    default:
      return {};
  }
}

}  // namespace

void ApplyTabOrder(PanelView& pv) {
  std::vector<Stop> stops;
  for (auto& [id, cv] : pv.ctrls) {
    const bool readout = IsReadout(cv);
    for (QWidget* w : Stops(cv)) {
      if (!w) continue;
      if (readout) {
        w->setFocusPolicy(Qt::ClickFocus);
      } else {
        stops.push_back({w, w->geometry()});
      }
    }
    if (readout && cv.text) cv.text->setFocusPolicy(Qt::ClickFocus);
  }
  // Stable: two controls in one place (only one of them shown at a time) keep their order.
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                        : a.rect.left() < b.rect.left();
  });
  // Rows: a control whose middle lies within the band of the row above it (down to the lowest
  // bottom edge in that row so far) sits on that row.
  std::vector<std::vector<Stop>> rows;
  int rowBottom = 0;
  for (const Stop& s : stops) {
    if (rows.empty() || s.rect.center().y() > rowBottom) {
      rows.push_back({});
      rowBottom = s.rect.bottom();
    }
    rows.back().push_back(s);
    rowBottom = std::max(rowBottom, s.rect.bottom());
  }
  QWidget* previous = nullptr;
  for (std::vector<Stop>& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
    for (const Stop& s : row) {
      if (previous) QWidget::setTabOrder(previous, s.widget);
      previous = s.widget;
    }
  }
}

}  // namespace uiview
