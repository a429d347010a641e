// Small fixture for the panel model's tests: the four panels loaded afresh, recording
// callbacks registered under the names the resource uses.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"

// Gives each test four freshly loaded panels and callbacks that append what they receive to shared
// lists, which the test then compares as whole sequences, order and count included. SetUp empties
// the lists and TearDown unbinds the names, so one test's records do not reach the next.
struct RecordedEvent {
  int panel, control, event;
  bool operator==(const RecordedEvent&) const = default;
};

struct RecordedMenu {
  int bar, item, panel;
  bool operator==(const RecordedMenu&) const = default;
};

class ModelTest : public ::testing::Test {
 protected:
  // Control callbacks recorded by name; the resource binds them to several controls each.
  static constexpr const char* kCtrlNames[] = {"CB_FREQ",   "CBTimer",       "CB_Staircase",
                                               "OUT_POWER", "PRBS_RESET",    "CB_DataSelect",
                                               "CB_DRIFT",  "CB_UpdateMore", "quitpanel"};
  static constexpr const char* kMenuNames[] = {"FileOpen", "open_more_panel_menu"};

  void SetUp() override {
    events().clear();
    menus().clear();
    SetModelObserver(nullptr);
    SetPopupHandler({});
    // Names are bound to controls while a panel loads, so registration has to come before
    // LoadPanels; a name registered later stays unheard on these panels.
    for (const char* n : kCtrlNames) RegisterCtrlCallback(n, &Record);
    for (const char* n : kMenuNames) RegisterMenuCallback(n, &RecordMenu);
    DiscardAllPanels();
    ASSERT_EQ(LoadPanels(), 0);
    main_ = panelMain;
    debug_ = panelDebug;
    help_ = panelHelp;
    more_ = panelMore;
  }

  void TearDown() override {
    DiscardAllPanels();
    SetModelObserver(nullptr);
    SetPopupHandler({});
    for (const char* n : kCtrlNames) RegisterCtrlCallback(n, nullptr);
    for (const char* n : kMenuNames) RegisterMenuCallback(n, nullptr);
  }

  static int Record(int panel, int control, int event, void*, int, int) {
    events().push_back({panel, control, event});
    return 0;
  }
  static void RecordMenu(int bar, int item, void*, int panel) {
    menus().push_back({bar, item, panel});
  }
  // The callbacks are static functions without a fixture object, so the list is a function-local
  // static; it outlives each test and relies on SetUp to clear it.
  static std::vector<RecordedEvent>& events() {
    static std::vector<RecordedEvent> e;
    return e;
  }
  static std::vector<RecordedMenu>& menus() {
    static std::vector<RecordedMenu> m;
    return m;
  }

  int main_ = 0, debug_ = 0, help_ = 0, more_ = 0;
};
