// The panel model's events: callbacks, operator actions, timers, menus, pop-ups, the
// observer, and reads from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "panel/model_internal.h"
#include "panel/panel.h"
#include "panel/uir.h"
#include "test_model_fixture.h"

namespace {

using Events = std::vector<RecordedEvent>;

TEST_F(ModelTest, WritingAValueNeverRunsTheCallback) {
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, 5.0), 0);
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_EXTERNAL_FS, 1), 0);
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_B_DIVIDER, 3), 0);
  ASSERT_EQ(SetCtrlAttribute(main_, PANELMAIN_FREQUENCY, ATTR_MAX_VALUE, 4.0), 0);
  ASSERT_EQ(InsertListItem(main_, PANELMAIN_DATA_SELECT, -1, "x", 9), 0);
  EXPECT_TRUE(events().empty());

  // Calling the callback directly is how code applies a value.
  ASSERT_EQ(CallCtrlCallback(main_, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED), 0);
  EXPECT_EQ(events(), (Events{{main_, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED}}));
  EXPECT_EQ(CallCtrlCallback(main_, 999, EVENT_COMMIT), UIE_BAD_CONTROL);
}

TEST_F(ModelTest, CallbacksAreResolvedByNameAtLoad) {
  // DATA_AMPLITUDE names CB_DAC, which the fixture does not register.
  ASSERT_EQ(CallCtrlCallback(main_, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT), 0);
  EXPECT_TRUE(events().empty());

  // Registering afterwards binds only panels loaded from then on.
  RegisterCtrlCallback("CB_DAC", &ModelTest::Record);
  ASSERT_EQ(CallCtrlCallback(main_, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT), 0);
  EXPECT_TRUE(events().empty());
  int fresh = LoadPanel(0, "main.uir", PANELMAIN);
  ASSERT_GT(fresh, 0);
  ASSERT_EQ(CallCtrlCallback(fresh, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT), 0);
  RegisterCtrlCallback("CB_DAC", nullptr);
  EXPECT_EQ(events(), (Events{{fresh, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT}}));

  // One name serves every control bound to it, each call telling which one.
  events().clear();
  ASSERT_EQ(CallCtrlCallback(main_, PANELMAIN_OUT_A_POWER, EVENT_COMMIT), 0);
  ASSERT_EQ(CallCtrlCallback(main_, PANELMAIN_ALL_ENABLE, EVENT_VAL_CHANGED), 0);
  EXPECT_EQ(events(), (Events{{main_, PANELMAIN_OUT_A_POWER, EVENT_COMMIT},
                              {main_, PANELMAIN_ALL_ENABLE, EVENT_VAL_CHANGED}}));
}

TEST_F(ModelTest, OperatorActionsSendTheirEvents) {
  // A typed value: value changed, then commit. FREQUENCY hands the entry to its callback as
  // typed (1500 there means MHz); other numerics keep the operator within their range.
  ASSERT_EQ(OperatorSetValue(main_, PANELMAIN_FREQUENCY, 1500.0), 0);
  double f = 0;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &f), 0);
  EXPECT_EQ(f, 1500.0);
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, 40.0), 0);
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &f), 0);
  EXPECT_EQ(f, 22.6) << "values written by code stay within the range";
  ASSERT_EQ(OperatorSetValue(more_, PANELMORE_END_FREQ, 40.0, false), 0);
  ASSERT_EQ(GetCtrlVal(more_, PANELMORE_END_FREQ, &f), 0);
  EXPECT_EQ(f, 22.6);
  // A dragged value: value changed only.
  ASSERT_EQ(OperatorSetValue(main_, PANELMAIN_FREQUENCY, 3.5, false), 0);
  // Ring pick; toggle click (flips); command click.
  ASSERT_EQ(OperatorSelectIndex(more_, PANELMORE_DRIFT_TARGET, 1), 0);
  ASSERT_EQ(OperatorClick(main_, PANELMAIN_CLOCKOUT_MUTE), 0);
  ASSERT_EQ(OperatorClick(main_, PANELMAIN_COMMANDBUTTON), 0);
  EXPECT_EQ(events(), (Events{{main_, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED},
                              {main_, PANELMAIN_FREQUENCY, EVENT_COMMIT},
                              {main_, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED},
                              {more_, PANELMORE_DRIFT_TARGET, EVENT_VAL_CHANGED},
                              {more_, PANELMORE_DRIFT_TARGET, EVENT_COMMIT},
                              {main_, PANELMAIN_CLOCKOUT_MUTE, EVENT_COMMIT},
                              {main_, PANELMAIN_COMMANDBUTTON, EVENT_COMMIT}}));
  int mute = -1, target = -1;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_CLOCKOUT_MUTE, &mute), 0);
  ASSERT_EQ(GetCtrlVal(more_, PANELMORE_DRIFT_TARGET, &target), 0);
  EXPECT_EQ(mute, 0);
  EXPECT_EQ(target, 1);
  ASSERT_EQ(OperatorClick(main_, PANELMAIN_CLOCKOUT_MUTE), 0);
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_CLOCKOUT_MUTE, &mute), 0);
  EXPECT_EQ(mute, 1);

  // Indicators and static controls take no operator input and send nothing.
  events().clear();
  EXPECT_LT(OperatorSetValue(debug_, PANELDEBUG_UPTIME, 5), 0);
  EXPECT_LT(OperatorClick(main_, PANELMAIN_USB_ALIVE), 0);
  EXPECT_LT(OperatorClick(main_, PANELMAIN_TXTMSG_GHZ), 0);
  EXPECT_LT(OperatorSelectIndex(more_, PANELMORE_DRIFT_TARGET, 2), 0);
  EXPECT_LT(OperatorSetValue(main_, PANELMAIN_B_DIVIDER, 42), 0);  // no such item
  EXPECT_TRUE(events().empty());
}

TEST_F(ModelTest, OperatorTextReplacesAndCommits) {
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_SETUP_LOADED, "old"), 0);
  ASSERT_EQ(OperatorSetText(main_, PANELMAIN_SETUP_LOADED, "typed"), 0);
  std::string text;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_SETUP_LOADED, &text), 0);
  EXPECT_EQ(text, "typed");
  EXPECT_LT(OperatorSetText(main_, PANELMAIN_FREQUENCY, "5"), 0);
}

TEST_F(ModelTest, TimersTickUnlessSuspendedOrDisabled) {
  ASSERT_EQ(FireTimer(main_, PANELMAIN_TIMER), 0);
  EXPECT_EQ(events(), (Events{{main_, PANELMAIN_TIMER, EVENT_TIMER_TICK}}));

  // The staircase timer starts disabled.
  events().clear();
  ASSERT_EQ(FireTimer(more_, PANELMORE_STAIRCASE_TIMER), 0);
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(SetCtrlAttribute(more_, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 1), 0);
  ASSERT_EQ(FireTimer(more_, PANELMORE_STAIRCASE_TIMER), 0);
  EXPECT_EQ(events(), (Events{{more_, PANELMORE_STAIRCASE_TIMER, EVENT_TIMER_TICK}}));

  // Suspension holds until resumed, for every timer.
  events().clear();
  ASSERT_EQ(SuspendTimerCallbacks(), 0);
  EXPECT_TRUE(TimerCallbacksSuspended());
  ASSERT_EQ(FireTimer(main_, PANELMAIN_TIMER), 0);
  ASSERT_EQ(FireTimer(more_, PANELMORE_STAIRCASE_TIMER), 0);
  ASSERT_EQ(FireTimer(main_, PANELMAIN_TIMER), 0);
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(ResumeTimerCallbacks(), 0);
  ASSERT_EQ(FireTimer(main_, PANELMAIN_TIMER), 0);
  EXPECT_EQ(events(), (Events{{main_, PANELMAIN_TIMER, EVENT_TIMER_TICK}}));

  EXPECT_LT(FireTimer(main_, PANELMAIN_FREQUENCY), 0);  // not a timer
}

TEST_F(ModelTest, DiscardTellsTheControlsOfThePanel) {
  ASSERT_EQ(DiscardPanel(main_), 0);
  // Every control of the main panel bound to a recorded callback hears EVENT_DISCARD once.
  int timer = 0, freq = 0, other = 0;
  for (const RecordedEvent& e : events()) {
    EXPECT_EQ(e.event, EVENT_DISCARD);
    EXPECT_EQ(e.panel, main_);
    if (e.control == PANELMAIN_TIMER)
      ++timer;
    else if (e.control == PANELMAIN_FREQUENCY)
      ++freq;
    else
      ++other;
  }
  EXPECT_EQ(timer, 1);
  EXPECT_EQ(freq, 1);
  EXPECT_GT(other, 0);
}

TEST_F(ModelTest, MenuCallbacksActOnEveryCall) {
  int bar = GetPanelMenuBar(main_);
  ASSERT_GT(bar, 0);
  EXPECT_EQ(GetPanelMenuBar(debug_), 0);  // no menu bar

  ASSERT_EQ(CallMenuCallback(bar, MENUBAR_MENU1_OPEN), 0);
  ASSERT_EQ(CallMenuCallback(bar, MENUBAR_MENU1_2), 0);  // "More": the menu itself
  ASSERT_EQ(CallMenuCallback(bar, MENUBAR_MENU1_2), 0);
  ASSERT_EQ(CallMenuCallback(bar, MENUBAR_MENU1), 0);       // "File" has items, no callback
  ASSERT_EQ(CallMenuCallback(bar, MENUBAR_MENU1_SAVE), 0);  // name not registered here
  EXPECT_EQ(menus(), (std::vector<RecordedMenu>{{bar, MENUBAR_MENU1_OPEN, main_},
                                                {bar, MENUBAR_MENU1_2, main_},
                                                {bar, MENUBAR_MENU1_2, main_}}));
  EXPECT_LT(CallMenuCallback(bar, 999), 0);
  EXPECT_LT(CallMenuCallback(bar + 100, MENUBAR_MENU1_OPEN), 0);
}

TEST_F(ModelTest, PopupsWithoutHandlerAnswerAsCancelled) {
  EXPECT_EQ(MessagePopup("Error", "text"), 0);
  char response[8] = "junk";
  EXPECT_EQ(GenericMessagePopup("t", "m", "OK", "Cancel", "", response, 7, 0, 0, 1, 2), 1);
  EXPECT_STREQ(response, "");
  char path[260] = "junk";
  EXPECT_EQ(FileSelectPopupEx("", "*.cfg", "*.cfg", "Open", VAL_LOAD_BUTTON, 0, 0, path),
            VAL_NO_FILE_SELECTED);
  EXPECT_STREQ(path, "");
}

TEST_F(ModelTest, PopupsDelegateToTheHandlerAndKeepToTheBuffers) {
  std::vector<std::string> seen;
  std::string nextPath;
  PopupHandler h;
  h.message = [&](const std::string& t, const std::string& m) { seen.push_back(t + "|" + m); };
  h.generic = [&](const std::string& t, const std::string&, const std::string b[3],
                  std::string* response, int) {
    seen.push_back(t + "|" + b[0] + "|" + b[1]);
    *response = "0123456789";
    return 2;
  };
  h.fileSelect = [&](const std::string& t, const std::string& dir, const std::string& spec,
                     const std::string&, int, std::string* path) {
    seen.push_back(t + "|" + dir + "|" + spec);
    *path = nextPath;
    return VAL_NEW_FILE_SELECTED;
  };
  SetPopupHandler(h);

  EXPECT_EQ(MessagePopup("Restore Error", "Unable to find Restore File"), 0);
  char response[6];
  std::memset(response, 'x', sizeof response);
  EXPECT_EQ(GenericMessagePopup("Q", "m", "Yes", "No", nullptr, response, 4, 0, 0, 1, 2), 2);
  EXPECT_STREQ(response, "0123");

  char path[260];
  nextPath = "/tmp/" + std::string(254, 'a');  // 259 characters: fits
  EXPECT_EQ(FileSelectPopupEx("/tmp", "*.cfg", "*.cfg", "Save", VAL_SAVE_BUTTON, 0, 0, path),
            VAL_NEW_FILE_SELECTED);
  EXPECT_EQ(std::string(path), nextPath);
  // One character more no longer fits; a shortened path would name another file.
  nextPath += "b";
  EXPECT_EQ(FileSelectPopupEx("/tmp", "*.cfg", "*.cfg", "Save", VAL_SAVE_BUTTON, 0, 0, path),
            VAL_NO_FILE_SELECTED);
  EXPECT_STREQ(path, "");

  EXPECT_EQ(seen, (std::vector<std::string>{"Restore Error|Unable to find Restore File", "Q|Yes|No",
                                            "Save|/tmp|*.cfg", "Save|/tmp|*.cfg"}));
}

TEST_F(ModelTest, ObserverHearsChangesAfterTheLockIsReleased) {
  struct Change {
    int panel, control;
    ModelChange what;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  bool lockFree = true;
  SetModelObserver([&](int panel, int control, ModelChange what) {
    // The observer may read the model: the model's lock must be free.
    if (uimodel::ModelMutex().try_lock()) {
      uimodel::ModelMutex().unlock();
    } else {
      lockFree = false;
    }
    changes.push_back({panel, control, what});
  });
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, 5.0), 0);
  ASSERT_EQ(SetCtrlAttribute(main_, PANELMAIN_FREQUENCY, ATTR_DIMMED, 1), 0);
  ASSERT_EQ(InsertListItem(debug_, PANELDEBUG_PINS_COLLECTION, -1, "SCK", 0), 0);
  ASSERT_EQ(DisplayPanel(more_), 0);
  ASSERT_EQ(HidePanel(more_), 0);
  ASSERT_EQ(SetPanelAttribute(main_, ATTR_TITLE, "t"), 0);
  EXPECT_LT(SetCtrlVal(main_, PANELMAIN_FREQUENCY, "bad"), 0);  // a refused write says nothing
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(changes, (std::vector<Change>{
                         {main_, PANELMAIN_FREQUENCY, ModelChange::Value},
                         {main_, PANELMAIN_FREQUENCY, ModelChange::Attribute},
                         {debug_, PANELDEBUG_PINS_COLLECTION, ModelChange::Items},
                         {debug_, PANELDEBUG_PINS_COLLECTION, ModelChange::Value},
                         {more_, 0, ModelChange::PanelShown},
                         {more_, 0, ModelChange::PanelHidden},
                         {main_, 0, ModelChange::PanelAttr},
                     }));
}

// The drift worker reads PHASE_SHIFT while the user-interface thread writes it, and the log is
// appended from both threads. Every read must see one whole value that was written.
TEST_F(ModelTest, ReadsFromAnotherThreadSeeWholeValues) {
  const float a = 0.5f, b = 3.25f;
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, a), 0);
  // Both threads do a fixed amount of work: how they interleave is the scheduler's affair,
  // what the log holds afterwards is not.
  constexpr int kReads = 5000, kWrites = 20000;
  std::atomic<int> bad{0};
  std::thread reader([&] {
    for (int n = 0; n < kReads; ++n) {
      float f = 0;
      double d = 0;
      if (GetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, &f) != 0 || (f != a && f != b)) ++bad;
      if (GetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, &d) != 0 || (d != a && d != b)) ++bad;
      SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, "w\n");
    }
  });
  for (int i = 0; i < kWrites; ++i) {
    SetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, i % 2 ? b : a);
    if (i % 10 == 0) {
      SetCtrlAttribute(main_, PANELMAIN_PHASE_SHIFT, ATTR_INCR_VALUE, 0.01);
      SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, "u\n");
    }
  }
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  std::string log;
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, &log), 0);
  EXPECT_EQ(log.size(), 2u * (kReads + kWrites / 10));
}

}  // namespace
