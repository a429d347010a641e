// Fixture for the Qt view's tests: the four panels loaded afresh with the view attached, and a
// recording callback bound to every callback name the resource uses.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_types.h"
#include "ui/qt/view.h"

// Records what the panels report to their callbacks, so a test can compare it with what it did to
// the widgets. Set-up binds one recorder to the control callback names and another to the menu
// ones, then loads the panels and attaches the view. Both recorders append to a single list behind
// a mutex, which tests read through copies. The list is static and outlives each test, so set-up
// empties it.
struct ViewEvent {
  int panel, control, event, data1;
  bool operator==(const ViewEvent&) const = default;
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    DetachQtView();
    DiscardAllPanels();
    Clear();
    for (const std::string& n : CtrlCallbackNames()) RegisterCtrlCallback(n.c_str(), &Record);
    for (const std::string& n : MenuCallbackNames()) RegisterMenuCallback(n.c_str(), &RecordMenu);
    ASSERT_EQ(LoadPanels(), 0);
    AttachQtView();
    ASSERT_TRUE(QtViewAttached());
  }

  void TearDown() override {
    DetachQtView();
    DiscardAllPanels();
    for (const std::string& n : CtrlCallbackNames()) RegisterCtrlCallback(n.c_str(), nullptr);
    for (const std::string& n : MenuCallbackNames()) RegisterMenuCallback(n.c_str(), nullptr);
    panelMain = panelDebug = panelHelp = panelMore = -1;
  }

  // An empty name means no callback and is skipped; a name shared by several controls is kept
  // once. A name that a timer shares with another control still gets in.
  static std::set<std::string> CtrlCallbackNames() {
    std::set<std::string> names;
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      // Timers keep quiet: their ticks would mix with the operator's events.
      if (*kCtrlDefs[i].callback && kCtrlDefs[i].kind != Kind::Timer) {
        names.insert(kCtrlDefs[i].callback);
      }
    }
    return names;
  }
  static std::set<std::string> MenuCallbackNames() {
    std::set<std::string> names;
    for (int i = 0; i < kNumMenuDefs; ++i) {
      if (*kMenuDefs[i].callback) names.insert(kMenuDefs[i].callback);
    }
    return names;
  }

  static int Record(int panel, int control, int event, void*, int data1, int) {
    std::lock_guard lock(mu());
    events().push_back({panel, control, event, data1});
    return 0;
  }
  // Menu choices go into the same list with the item in the control field and -1 as the event, so
  // EventsOf(panel, item) gives one -1 per choice.
  static void RecordMenu(int, int item, void*, int panel) {
    std::lock_guard lock(mu());
    events().push_back({panel, item, -1, 0});
  }
  // Returns a copy, so callers can loop over it without holding the lock while callbacks append.
  static std::vector<ViewEvent> Events() {
    std::lock_guard lock(mu());
    return events();
  }
  static void Clear() {
    std::lock_guard lock(mu());
    events().clear();
  }
  // The events of one control, in order.
  static std::vector<int> EventsOf(int panel, int control) {
    std::vector<int> out;
    for (const ViewEvent& e : Events()) {
      if (e.panel == panel && e.control == control) out.push_back(e.event);
    }
    return out;
  }

  // Null when the widget is not a W, so check before use.
  template <class W>
  static W* Widget(int panel, int control) {
    return qobject_cast<W*>(ViewWidget(panel, control));
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<ViewEvent>& events() {
    static std::vector<ViewEvent> v;
    return v;
  }
};
