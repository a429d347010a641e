// The Qt Widgets view of the panel library: one top-level window per loaded panel, mirroring
// the control model (panel.h) and turning the operator's actions into the model's events.
//
// The model stays the program's state. The view reads it whenever the model reports a change
// (from any thread; changes reported off the user-interface thread are carried over to it) and
// never sends an event while it copies a model value into a widget.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

#include "panel/qt_event_loop.h"  // InstallQtEventLoop: AttachQtView installs it too

class QWidget;
class QTimer;

// Builds the view: installs the model observer and the Qt pop-ups, and creates windows for the
// panels already loaded. Windows of panels loaded later appear as the model reports them.
// Needs a QApplication; creates one when none exists yet.
void AttachQtView();
// Calls fn once, on the event loop, after the panel's window was first drawn (for work that
// would otherwise keep a new window blank).
void CallAfterFirstPaint(int panel, std::function<void()> fn);
// Builds the windows of panels loaded since the last look (RunUserInterface calls it).
void ViewSyncPanels();
// Removes every window and the observer (tests attach a fresh view per case).
void DetachQtView();
bool QtViewAttached();

// Which side of a control its label sits on.
enum class LabelSide { Above, Left, Right, Below, None };

// Where a control sits on its panel, in client pixels. Slides also place their digital
// display (same row, from digLeft, digWidth wide). pointSize 0 keeps the model's text size.
struct CtrlLayout {
  const char* name;
  int left, top, width, height;
  LabelSide label = LabelSide::Above;
  int digLeft = 0, digWidth = 0;
  int pointSize = 0;
  unsigned style = 0;  // kLayout* bits
};
// Bold text (group captions), monospaced digits, centred text, a numeric without arrows (a
// display), a readout (the program writes it, the operator reads it). Displays and readouts,
// like indicators, are left out of the Tab order; a click still reaches them.
enum : unsigned {
  kLayoutBold = 1,
  kLayoutMono = 2,
  kLayoutCenter = 4,
  kLayoutNoArrows = 8,
  kLayoutReadout = 16
};

// The layout of a control, looked up by panel resource number and constant name; null when the
// panel's table does not place it.
const CtrlLayout* FindCtrlLayout(int panelResource, const char* constName);

// Where a window of the given size (frame included) goes when asked for at wanted (its
// top-left): moved as little as needed to lie inside available; a window wider or taller than
// the area keeps its left or top edge on the area's.
QPoint KeepInside(QPoint wanted, QSize size, const QRect& available);

// ---- access for tests and the screenshot check ----------------------------------------------
// A panel's widgets are made when it is first shown; until then only its window object and its
// timers exist. The functions below that hand out a window or widget build them first.
bool ViewPanelBuilt(int panel);
// The window of a panel handle, or null while the panel has none.
QWidget* ViewWindow(int panel);
// The widget an operator works with for a control: the slider of a slide, the entry field of a
// numeric, the button, the combo box, the lamp, the text field or label. Null when unknown.
QWidget* ViewWidget(int panel, int control);
// The digital display of a slide (an entry field); null for other kinds.
QWidget* ViewDigitalDisplay(int panel, int control);
// The caption shown beside a control, or null.
QWidget* ViewLabel(int panel, int control);
// The status line under the main panel (children "statusText" and "remoteIndicator"), or null
// while there is no main panel.
QWidget* ViewStatusLine();
// What the status line's half-second poll does: shows the remote clients as counted now.
void PollViewStatusLine();
// The Qt timer that drives a timer control, or null.
QTimer* ViewTimer(int panel, int control);
// Applies model changes reported from other threads that have not been shown yet.
void FlushViewUpdates();
