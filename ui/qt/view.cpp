// The Qt view: one window per loaded panel, kept in step with the control model.
//
// The model reports every change through its observer, possibly from another thread. Changes
// reported on the user-interface thread are shown at once; those from other threads are queued
// and shown on the user-interface thread. Text boxes are always shown on the next pass of the
// event loop (or at ProcessDrawEvents), so a burst of log lines costs one update.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "panel/status.h"
#include "panel/uir.h"
#include "ui/qt/view.h"
#include "ui/qt/view_internal.h"

void InstallQtPopups();  // qt_popups.cpp

namespace uiview {

int gViewWriting = 0;

namespace {

// Handles the model hands out are small and dense; looking this far finds every loaded panel.
constexpr int kMaxPanelHandle = 256;
// The model's text size at load; a layout may ask for another one.
constexpr int kModelPointSize = 13;
// The status line under the main panel, and how often it looks at the remote clients.
constexpr int kStatusHeight = 22;
constexpr int kStatusPollMs = 500;

bool gAttached = false;
std::map<int, std::unique_ptr<PanelView>> gPanels;

struct Pending {
  int panel;
  int control;
  ModelChange what;
  bool operator<(const Pending& o) const {
    return std::tie(panel, control, what) < std::tie(o.panel, o.control, o.what);
  }
};
// Changes waiting for the user-interface thread, in the order first reported; a change already
// waiting is not queued again, so a busy worker cannot pile up work for that thread.
std::mutex gPendingMu;
std::vector<Pending> gPending;
std::set<Pending> gPendingSet;
bool gFlushPosted = false;

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

const PanelDef* PanelDefOf(int resource) {
  for (int i = 0; i < kNumPanelDefs; ++i) {
    if (kPanelDefs[i].resourceId == resource) return &kPanelDefs[i];
  }
  return nullptr;
}

int CtrlIdOf(int resource, const char* name) {
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    if (kCtrlDefs[i].panelResource == resource && std::strcmp(kCtrlDefs[i].constName, name) == 0) {
      return kCtrlDefs[i].id;
    }
  }
  return 0;
}

QString MenuText(const MenuDef& m) {
  const MenuKey* k = FindMenuKey(m.constName);
  return MenuTextWithMnemonic(m.text, k ? k->mnemonic : 0);
}

void SetMenuShortcut(QAction* a, const MenuDef& m) {
  const MenuKey* k = FindMenuKey(m.constName);
  if (!k || !*k->shortcut) return;
  a->setShortcut(QKeySequence(QString::fromLatin1(k->shortcut)));
  a->setShortcutContext(Qt::WindowShortcut);
}

void BuildMenuBar(PanelView& pv) {
  if (GetPanelMenuBar(pv.handle) <= 0) return;
  int barId = 0;
  for (int i = 0; i < kNumMenuDefs; ++i) {
    if (kMenuDefs[i].parent == 0 && kMenuDefs[i].panelResource == pv.resource) {
      barId = kMenuDefs[i].id;
    }
  }
  if (!barId) return;
  pv.bar = new QMenuBar(pv.window);
  pv.bar->setNativeMenuBar(false);
  const int panel = pv.handle;
  auto call = [panel](int item) {
    // The bar's handle is looked up afresh: it names the bar of the panel as loaded now.
    CallMenuCallback(GetPanelMenuBar(panel), item);
  };
  for (int i = 0; i < kNumMenuDefs; ++i) {
    const MenuDef& menu = kMenuDefs[i];
    if (menu.parent != barId) continue;
    std::vector<const MenuDef*> items;
    for (int j = 0; j < kNumMenuDefs; ++j) {
      if (kMenuDefs[j].parent == menu.id) items.push_back(&kMenuDefs[j]);
    }
    if (items.empty()) {
      // A menu without items is chosen by its title alone.
      QAction* a = pv.bar->addAction(MenuText(menu));
      a->setObjectName(menu.constName);
      const int id = menu.id;
      QObject::connect(a, &QAction::triggered, [call, id] { call(id); });
      continue;
    }
    QMenu* m = pv.bar->addMenu(MenuText(menu));
    m->setObjectName(menu.constName);
    for (const MenuDef* item : items) {
      QAction* a = m->addAction(MenuText(*item));
      a->setObjectName(item->constName);
      SetMenuShortcut(a, *item);
      const int id = item->id;
      QObject::connect(a, &QAction::triggered, [call, id] { call(id); });
    }
  }
  // F10 opens the first menu, as desktops do; the arrows go on from there.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), pv.window);
  f10->setContext(Qt::WindowShortcut);
  QMenuBar* bar = pv.bar;
  QObject::connect(f10, &QShortcut::activated, [bar] {
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
  });
}

// Layout values the model does not hold yet (it starts with no geometry) are written into it,
// so that the program reads the positions the operator sees. Taken from the layout table alone,
// so that a panel whose widgets are not built yet has its places in the model all the same.
void PushLayout(const PanelView& pv) {
  ++gViewWriting;
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.panelResource != pv.resource || d.kind == Kind::Timer) continue;
    const CtrlLayout* l = FindCtrlLayout(pv.resource, d.constName);
    if (!l) continue;
    const int id = d.id;
    int left = 0, top = 0, width = 0, height = 0;
    GetCtrlAttribute(pv.handle, id, ATTR_LEFT, &left);
    GetCtrlAttribute(pv.handle, id, ATTR_TOP, &top);
    GetCtrlAttribute(pv.handle, id, ATTR_WIDTH, &width);
    GetCtrlAttribute(pv.handle, id, ATTR_HEIGHT, &height);
    if (left == 0 && top == 0 && width == 0 && height == 0) {
      SetCtrlAttribute(pv.handle, id, ATTR_LEFT, l->left);
      SetCtrlAttribute(pv.handle, id, ATTR_TOP, l->top);
      SetCtrlAttribute(pv.handle, id, ATTR_WIDTH, l->width);
      SetCtrlAttribute(pv.handle, id, ATTR_HEIGHT, l->height);
    }
    if (d.kind == Kind::Slide && l->digWidth > 0) {
      int digLeft = 0, digWidth = 0;
      GetCtrlAttribute(pv.handle, id, ATTR_DIG_DISP_LEFT, &digLeft);
      GetCtrlAttribute(pv.handle, id, ATTR_DIG_DISP_WIDTH, &digWidth);
      if (digLeft == 0 && digWidth == 0) {
        SetCtrlAttribute(pv.handle, id, ATTR_DIG_DISP_LEFT, l->digLeft);
        SetCtrlAttribute(pv.handle, id, ATTR_DIG_DISP_WIDTH, l->digWidth);
      }
    }
    if (l->pointSize > 0) {
      int ps = 0;
      if (GetCtrlAttribute(pv.handle, id, ATTR_TEXT_POINT_SIZE, &ps) == 0 &&
          ps == kModelPointSize) {
        SetCtrlAttribute(pv.handle, id, ATTR_TEXT_POINT_SIZE, l->pointSize);
      }
    }
  }
  --gViewWriting;
}

// Puts the window where the program placed its panel (the client area's top-left), moved as
// little as needed to keep the whole window, frame included, on the available area of its
// screen: a panel placed for a tall screen must not open partly off a smaller one.
void PlaceWindow(PanelView& pv) {
  QWidget* w = pv.window;
  const QRect client = w->geometry();
  const QRect frame = w->frameGeometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  const QPoint wanted(pv.left - margins.left(), pv.top - margins.top());
  QScreen* screen = QGuiApplication::screenAt(wanted);
  if (screen == nullptr) screen = w->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  QPoint at = wanted;
  if (screen != nullptr) {
    at = KeepInside(wanted, client.size().grownBy(margins), screen->availableGeometry());
  }
  w->setGeometry(QRect(at + QPoint(margins.left(), margins.top()), client.size()));
}

int StatusHeight(const PanelView& pv) {
  return pv.status ? kStatusHeight : 0;
}

// The strip below the main panel's client area: the last message on the left, the remote
// indication on the right (shown while clients are connected).
void BuildStatusLine(PanelView& pv, QWidget* parent, int top) {
  auto* line = new QWidget(parent);
  line->setObjectName("statusLine");
  line->setGeometry(0, top, pv.def->width, kStatusHeight);
  auto* text = new QLabel(line);
  text->setObjectName("statusText");
  text->setGeometry(8, 0, pv.def->width - 16 - 200, kStatusHeight);
  auto* remote = new QLabel(line);
  remote->setObjectName("remoteIndicator");
  remote->setGeometry(pv.def->width - 8 - 196, 0, 196, kStatusHeight);
  remote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = remote->font();
  bold.setBold(true);
  remote->setFont(bold);
  remote->setToolTip("Remote clients are connected and may change the settings at any time");
  pv.status = line;
  pv.statusText = text;
  pv.remote = remote;
  auto* poll = new QTimer(line);
  poll->setInterval(kStatusPollMs);
  QObject::connect(poll, &QTimer::timeout, [] { RefreshStatusLine(); });
  poll->start();
}

// The client size a window may take on its screen's available area (its frame, once known,
// taken off); invalid when there is no screen.
QSize RoomOnScreen(const PanelView& pv) {
  QWidget* w = pv.window;
  QScreen* screen = w->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect client = w->geometry();
  const QRect frame = w->frameGeometry();
  const QSize margins(frame.width() - client.width(), frame.height() - client.height());
  return screen->availableGeometry().size() - margins;
}

// Sizes the window to its panel, menu bar and status line; a panel larger than the room on its
// screen (a small screen, a large scale factor) gets a window that fits, and the panel scrolls
// inside it. The panel's own size and its controls' places stay as defined.
void FitWindow(PanelView& pv) {
  if (!pv.scroll) return;
  const int barHeight = pv.bar ? pv.bar->sizeHint().height() : 0;
  const int contentHeight = pv.canvas->height() + StatusHeight(pv);
  pv.scroll->widget()->resize(pv.def->width, contentHeight);
  const QSize need(pv.def->width, barHeight + contentHeight);
  QSize fit = need;
  const QSize room = RoomOnScreen(pv);
  if (room.isValid() && !room.isEmpty()) {
    const int bar = pv.window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool narrow = need.width() > room.width();
    const bool low = need.height() > room.height();
    // The one scroll bar needed takes room from the other direction.
    if (low && !narrow) fit.rwidth() += bar;
    if (narrow && !low) fit.rheight() += bar;
    fit = fit.boundedTo(room);
  }
  pv.window->setFixedSize(fit);
  if (pv.bar) pv.bar->setGeometry(0, 0, fit.width(), barHeight);
  pv.scroll->setGeometry(0, barHeight, fit.width(), fit.height() - barHeight);
}

void RefreshPanelAttrs(PanelView& pv) {
  std::string title;
  if (GetPanelAttribute(pv.handle, ATTR_TITLE, &title) == 0) {
    pv.window->setWindowTitle(QString::fromStdString(title));
  }
  // The window moves when the program moves the panel; where the operator dragged it
  // otherwise stays.
  int top = 0, left = 0;
  GetPanelAttribute(pv.handle, ATTR_TOP, &top);
  GetPanelAttribute(pv.handle, ATTR_LEFT, &left);
  if (top != pv.top || left != pv.left) {
    pv.top = top;
    pv.left = left;
    pv.placed = true;
    if (pv.built) PlaceWindow(pv);  // else when it is built, with its size known
  }
  // A panel not yet built takes its height when it is built (ShowPanel).
  if (pv.canvas == nullptr) return;
  int height = pv.def->height;
  GetPanelAttribute(pv.handle, ATTR_HEIGHT, &height);
  if (height != pv.canvas->height()) {
    pv.canvas->resize(pv.def->width, height);
    if (pv.status) pv.status->move(0, height);
    FitWindow(pv);
  }
}

void BuildContents(PanelView& pv);

void ShowPanel(PanelView& pv) {
  if (!pv.built) {
    BuildContents(pv);
    RefreshPanelAttrs(pv);  // a height the program gave the panel meanwhile
    if (pv.placed) PlaceWindow(pv);
  }
  pv.window->show();
  // The window frame is known once the window is shown: fitted and placed again with it.
  FitWindow(pv);
  if (pv.placed) PlaceWindow(pv);
  pv.window->raise();
  pv.window->activateWindow();
}

void FocusActive(PanelView& pv) {
  const int active = GetActiveCtrl(pv.handle);
  auto it = pv.ctrls.find(active);
  if (it != pv.ctrls.end()) FocusCtrl(it->second);
}

// The part of a panel's view every loaded panel has from the start: its window (not yet shown,
// so no native window is made) and the timers, which tick whether the panel is shown or not.
std::unique_ptr<PanelView> BuildShell(int handle, int resource) {
  auto pv = std::make_unique<PanelView>();
  pv->handle = handle;
  pv->resource = resource;
  pv->def = PanelDefOf(resource);
  pv->layout = FindPanelLayout(resource);
  if (!pv->def) return nullptr;

  auto* w = new PanelWindow();
  pv->window = w;
  w->setObjectName(pv->def->constName);
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.panelResource != resource || d.kind != Kind::Timer) continue;
    CtrlView& cv = pv->ctrls[d.id];
    cv.panel = handle;
    cv.id = d.id;
    cv.def = &d;
    BuildCtrl(*pv, cv);
  }
  const char* closeName = pv->layout ? pv->layout->closeCtrl : nullptr;
  const int closeId = closeName ? CtrlIdOf(resource, closeName) : 0;
  w->onClose = [handle, closeId] {
    if (closeId) CallCtrlCallback(handle, closeId, EVENT_COMMIT);
  };
  // Escape closes a secondary panel as its close box does; the main panel's close box ends the
  // program, which a stray Escape must not.
  if (closeId && resource != PANELMAIN) {
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, [w] {
      if (w->onClose) w->onClose();
    });
  }
  return pv;
}

// The rest of the panel: menu bar, controls and their keys, filled from the model as it is now.
// Done when the panel is first shown: a panel the operator never opens costs nothing at start.
void BuildContents(PanelView& pv) {
  if (pv.built) return;
  pv.built = true;
  PanelWindow* w = pv.window;
  const int handle = pv.handle;
  const int resource = pv.resource;
  QFont f = w->font();
  f.setPixelSize(kModelPointSize);
  w->setFont(f);
  BuildMenuBar(pv);
  const int barHeight = pv.bar ? pv.bar->sizeHint().height() : 0;
  if (pv.bar) pv.bar->setGeometry(0, 0, pv.def->width, barHeight);
  // The panel (and the main panel's status line) inside a scroll area, which shows scroll bars
  // only when the window had to be made smaller than the panel to fit its screen.
  pv.scroll = new QScrollArea(w);
  pv.scroll->setObjectName("panelScroll");
  pv.scroll->setFrameShape(QFrame::NoFrame);
  pv.scroll->setFocusPolicy(Qt::NoFocus);
  pv.scroll->setWidgetResizable(false);
  auto* content = new QWidget();
  pv.canvas = new QWidget(content);
  pv.canvas->setGeometry(0, 0, pv.def->width, pv.def->height);
  if (resource == PANELMAIN) BuildStatusLine(pv, content, pv.def->height);
  content->resize(pv.def->width, pv.def->height + StatusHeight(pv));
  pv.scroll->setWidget(content);
  FitWindow(pv);

  // Frames first, so that they lie beneath the controls they group.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource || d.kind == Kind::Timer ||
          (d.kind == Kind::Decoration) != (pass == 0)) {
        continue;
      }
      CtrlView& cv = pv.ctrls[d.id];
      cv.panel = handle;
      cv.id = d.id;
      cv.def = &d;
      cv.layout = FindCtrlLayout(resource, d.constName);
      BuildCtrl(pv, cv);
      if (d.shortcut && *d.shortcut) {
        auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(d.shortcut)), w);
        sc->setContext(Qt::WindowShortcut);
        const int id = d.id;
        QObject::connect(sc, &QShortcut::activated, [handle, id] {
          int dimmed = 0, visible = 1;
          GetCtrlAttribute(handle, id, ATTR_DIMMED, &dimmed);
          GetCtrlAttribute(handle, id, ATTR_VISIBLE, &visible);
          if (!dimmed && visible) OperatorClick(handle, id);
        });
      }
    }
  }
  for (auto& [id, cv] : pv.ctrls) {
    if (cv.def->kind == Kind::Timer) continue;
    RefreshItems(cv);
    RefreshAttrs(cv);
    RefreshValue(cv);
  }
  ApplyTabOrder(pv);  // once every control has its place
  FocusActive(pv);
  if (pv.status) RefreshStatusLine();
}

void DropPanel(int handle) {
  auto it = gPanels.find(handle);
  if (it == gPanels.end()) return;
  PanelWindow* w = it->second->window;
  gPanels.erase(it);
  w->hide();
  w->deleteLater();  // the window may be delivering the very event that discarded it
}

// The view of a panel handle, built when the model has the panel and the view does not yet.
PanelView* EnsurePanel(int handle) {
  const int resource = PanelResourceId(handle);
  auto it = gPanels.find(handle);
  if (it != gPanels.end()) {
    if (it->second->resource == resource) return it->second.get();
    DropPanel(handle);  // the handle now names another panel
  }
  if (resource < 0) return nullptr;
  std::unique_ptr<PanelView> pv = BuildShell(handle, resource);
  if (!pv) return nullptr;
  PanelView* p = pv.get();
  gPanels[handle] = std::move(pv);
  PushLayout(*p);
  for (auto& [id, cv] : p->ctrls) RefreshAttrs(cv);  // the timers
  RefreshPanelAttrs(*p);
  if (PanelVisible(handle)) ShowPanel(*p);
  return p;
}

void Apply(int panel, int control, ModelChange what) {
  if (!gAttached) return;
  if (what == ModelChange::Quit) return;
  if (what == ModelChange::Status) {
    RefreshStatusLine();
    return;
  }
  const bool existed = gPanels.count(panel) != 0;
  PanelView* pv = EnsurePanel(panel);
  if (!pv) return;
  if (!existed) return;  // just built from the model's current state
  switch (what) {
    case ModelChange::PanelShown:
      ShowPanel(*pv);
      return;
    case ModelChange::PanelHidden:
      pv->window->hide();
      return;
    case ModelChange::PanelAttr:
      RefreshPanelAttrs(*pv);
      return;
    case ModelChange::Focus:
      if (pv->built && pv->ctrls.count(control)) FocusCtrl(pv->ctrls[control]);
      return;
    default:
      break;
  }
  // Until the panel is first shown only its timers have widgets; the rest is read from the
  // model when the panel is built.
  auto it = pv->ctrls.find(control);
  if (it == pv->ctrls.end()) return;
  CtrlView& cv = it->second;
  switch (what) {
    case ModelChange::Value:
      RefreshValue(cv);
      break;
    case ModelChange::Attribute:
      RefreshAttrs(cv);
      break;
    case ModelChange::Items:
      RefreshItems(cv);
      RefreshValue(cv);
      break;
    default:
      break;
  }
}

void Enqueue(int panel, int control, ModelChange what) {
  std::lock_guard lock(gPendingMu);
  const Pending p{panel, control, what};
  if (gPendingSet.insert(p).second) gPending.push_back(p);
  if (gFlushPosted) return;
  gFlushPosted = PostFlushToGui();
}

bool IsTextBox(int panel, int control) {
  CtrlView* cv = FindCtrlView(panel, control);
  return cv && cv->def->kind == Kind::TextBox;
}

void OnModelChange(int panel, int control, ModelChange what) {
  if (!OnGuiThread()) {
    Enqueue(panel, control, what);
    return;
  }
  if (gViewWriting > 0 && what != ModelChange::Status) return;  // the widgets show it already
  if (what == ModelChange::Value && IsTextBox(panel, control)) {
    Enqueue(panel, control, what);
    return;
  }
  Apply(panel, control, what);
}

// Builds windows for panels loaded while nothing reported them, drops those discarded.
void SyncPanels() {
  for (int h = 1; h <= kMaxPanelHandle; ++h) {
    if (PanelResourceId(h) >= 0 || gPanels.count(h)) EnsurePanel(h);
  }
}

}  // namespace

void RefreshStatusLine() {
  for (auto& [h, pv] : gPanels) {
    if (!pv->status) continue;
    const QString text = QString::fromStdString(StatusText());
    if (pv->statusText->text() != text) {
      pv->statusText->setText(text);
      pv->statusText->setToolTip(text);
    }
    const QString remote = QString::fromStdString(RemoteStatusText());
    if (pv->remote->text() != remote) pv->remote->setText(remote);
    pv->remote->setVisible(!remote.isEmpty());
  }
}

CtrlView* FindCtrlView(int panel, int control) {
  auto it = gPanels.find(panel);
  if (it == gPanels.end()) return nullptr;
  auto c = it->second->ctrls.find(control);
  return c == it->second->ctrls.end() ? nullptr : &c->second;
}

// For the access functions: the control's widgets, the panel's built first when it exists.
CtrlView* FindBuiltCtrlView(int panel, int control) {
  auto it = gPanels.find(panel);
  if (it == gPanels.end()) return nullptr;
  if (gAttached && OnGuiThread()) BuildContents(*it->second);
  return FindCtrlView(panel, control);
}

}  // namespace uiview

using namespace uiview;

void FlushViewUpdates() {
  if (!OnGuiThread()) return;
  std::vector<Pending> todo;
  {
    std::lock_guard lock(gPendingMu);
    todo.swap(gPending);
    gPendingSet.clear();
    gFlushPosted = false;
  }
  for (const Pending& p : todo) Apply(p.panel, p.control, p.what);
}

void ViewSyncPanels() {
  if (gAttached && OnGuiThread()) SyncPanels();
}

void AttachQtView() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "prbsgen";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the program
  }
  InstallQtEventLoop();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // no widgets possible
  if (gAttached) return;
  gAttached = true;
  QApplication::setQuitOnLastWindowClosed(false);
  EnsureGuiReceiver();
  SetViewLoopHooks(FlushViewUpdates, ViewSyncPanels);
  SetModelObserver(OnModelChange);
  InstallQtPopups();
  SyncPanels();
}

void DetachQtView() {
  if (!gAttached) return;
  SetModelObserver(nullptr);
  SetViewLoopHooks(nullptr, nullptr);
  SetPopupHandler({});
  gAttached = false;
  std::vector<int> handles;
  for (const auto& [h, pv] : gPanels) handles.push_back(h);
  for (int h : handles) DropPanel(h);
  {
    std::lock_guard lock(gPendingMu);
    gPending.clear();
    gPendingSet.clear();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QtViewAttached() {
  return gAttached;
}

QPoint KeepInside(QPoint wanted, QSize size, const QRect& available) {
  const int x = std::max(available.left(),
                         std::min(wanted.x(), available.left() + available.width() - size.width()));
  const int y = std::max(
      available.top(), std::min(wanted.y(), available.top() + available.height() - size.height()));
  return QPoint(x, y);
}

QWidget* ViewWindow(int panel) {
  auto it = gPanels.find(panel);
  if (it == gPanels.end()) return nullptr;
  if (gAttached && OnGuiThread()) BuildContents(*it->second);
  return it->second->window;
}

namespace {
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> fn) : fn_(std::move(fn)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      o->removeEventFilter(this);
      // After this paint has been done, not inside it.
      QTimer::singleShot(0, [fn = fn_] { fn(); });
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> fn_;
};
}  // namespace

void CallAfterFirstPaint(int panel, std::function<void()> fn) {
  QWidget* w = ViewWindow(panel);
  if (!w) return;
  w->installEventFilter(new FirstPaint(std::move(fn)));
}

bool ViewPanelBuilt(int panel) {
  auto it = gPanels.find(panel);
  return it != gPanels.end() && it->second->built;
}

QWidget* ViewWidget(int panel, int control) {
  CtrlView* cv = FindBuiltCtrlView(panel, control);
  return cv ? cv->body : nullptr;
}

QWidget* ViewDigitalDisplay(int panel, int control) {
  CtrlView* cv = FindBuiltCtrlView(panel, control);
  return cv && cv->slide ? cv->num : nullptr;
}

QWidget* ViewLabel(int panel, int control) {
  CtrlView* cv = FindBuiltCtrlView(panel, control);
  return cv ? cv->label : nullptr;
}

QWidget* ViewStatusLine() {
  for (auto& [h, pv] : gPanels) {
    if (pv->resource != PANELMAIN) continue;
    if (gAttached && OnGuiThread()) BuildContents(*pv);
    return pv->status;
  }
  return nullptr;
}

void PollViewStatusLine() {
  if (gAttached && OnGuiThread()) RefreshStatusLine();
}

QTimer* ViewTimer(int panel, int control) {
  CtrlView* cv = FindCtrlView(panel, control);
  return cv ? cv->timer : nullptr;
}
