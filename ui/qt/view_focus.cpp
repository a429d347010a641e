// The Tab order of a panel: group by group (the frames the panel draws round related controls,
// in reading order of their top-left corners), and within a group its controls in reading order
// (row by row, left to right): the order an operator expects from how they are placed, not the
// order they were defined in. A control in no frame is a group of its own.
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
  // The frames, and for each stop the smallest frame round its middle.
  std::vector<QRect> frames;
  for (auto& [id, cv] : pv.ctrls) {
    if (cv.def->kind == Kind::Decoration && cv.body) frames.push_back(cv.body->geometry());
  }
  struct Group {
    QRect rect;
    std::vector<Stop> stops;
  };
  std::vector<Group> groups(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) groups[i].rect = frames[i];
  for (const Stop& s : stops) {
    int best = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
      const QRect& f = frames[i];
      if (!f.contains(s.rect.center())) continue;
      if (best < 0 || f.width() * f.height() < frames[best].width() * frames[best].height()) {
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      groups[best].stops.push_back(s);
    } else {
      groups.push_back({s.rect, {s}});
    }
  }
  // Stable: two controls (or frames) in one place keep their order.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                        : a.rect.left() < b.rect.left();
  });
  std::vector<std::vector<Stop>> rows;
  for (Group& g : groups) {
    std::stable_sort(g.stops.begin(), g.stops.end(), [](const Stop& a, const Stop& b) {
      return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                          : a.rect.left() < b.rect.left();
    });
    // Rows: a control whose middle lies within the band of the row above it (down to the
    // lowest bottom edge in that row so far) sits on that row.
    int rowBottom = 0;
    bool first = true;
    for (const Stop& s : g.stops) {
      if (first || s.rect.center().y() > rowBottom) {
        rows.push_back({});
        rowBottom = s.rect.bottom();
        first = false;
      }
      rows.back().push_back(s);
      rowBottom = std::max(rowBottom, s.rect.bottom());
    }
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
