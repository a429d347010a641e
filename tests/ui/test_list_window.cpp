// The List window driven as an operator drives it, with the program's own callbacks on a
// simulated board: load a CSV file (and a bad one), choose the trigger and the count, run,
// trigger, watch the step in effect move, stop, export the record.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <sstream>
#include <string>

#include "app/list_actions.h"
#include "clock/list.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "ui/qt/list_window.h"
#include "ui/qt/view.h"

namespace {

class ListWindowTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_list_window_"));
    AttachQtView();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    PopupHandler h;
    h.message = [this](const std::string& title, const std::string& text) {
      messages_ += title + ": " + text + "\n";
    };
    h.fileSelect = [this](const std::string&, const std::string&, const std::string&,
                          const std::string&, int button, std::string* path) {
      *path = chosen_;
      return button == VAL_LOAD_BUTTON ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    };
    SetPopupHandler(std::move(h));
    ShowListWindow(ListWindowSide());
    window_ = ListWindow();
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    DiscardListWindow();
    DetachQtView();
    folder_.Leave();
    BoardTest::TearDown();
  }

  template <class W>
  W* Find(const char* name) {
    W* w = window_->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* name) {
    QPushButton* b = Find<QPushButton>(name);
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(file) << text;
    chosen_ = (folder_.path() / file).string();
  }
  // The list timer's next tick, its interval later on the virtual clock, then what the
  // window's own timer would show.
  static void Tick() {
    double interval = 0;
    GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, &interval);
    AdvanceVirtualClock(interval);
    FireTimer(panelMore, PANELMORE_LIST_TIMER);
    RefreshListWindow();
  }
  // The rows shown highlighted.
  std::vector<int> Highlighted() {
    QTableWidget* t = Find<QTableWidget>("points");
    std::vector<int> rows;
    for (int r = 0; r < t->rowCount(); ++r) {
      if (t->item(r, 1)->background() == window_->palette().highlight()) rows.push_back(r);
    }
    return rows;
  }
  QString Progress() { return Find<QLabel>("progress")->text(); }

  testsupport::WorkingFolder folder_;
  QWidget* window_ = nullptr;
  std::string chosen_;
  std::string messages_;
};

TEST_F(ListWindowTest, LoadRunTriggerStopAndExport) {
  // A bad line is refused naming it, and the table stays as it was.
  Write("bad.csv", "frequency_ghz,amplitude_v,dwell_s\n1.5,2.5,0.5\n2.5,2.6,0.5\n3.5,x,0.5\n");
  Click("load");
  EXPECT_NE(messages_.find("line 4"), std::string::npos) << messages_;
  EXPECT_EQ(Find<QTableWidget>("points")->rowCount(), 0);
  EXPECT_TRUE(list::Frequencies().empty());

  messages_.clear();
  Write("sweep.csv", "# a BER sweep\n1.5,2.5,0.5\n\n2.5,2.6,1\n3.5,2.7,0.25\n");
  Click("load");
  EXPECT_EQ(messages_, "");
  QTableWidget* table = Find<QTableWidget>("points");
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(1, 1)->text(), "2.500000");
  EXPECT_EQ(table->item(1, 2)->text(), "2.600");
  EXPECT_EQ(table->item(2, 3)->text(), "0.250");
  EXPECT_EQ(Progress(), "3 points");
  EXPECT_TRUE(Highlighted().empty());
  EXPECT_EQ(table->item(1, 4)->text(), "") << "not run yet";

  // The bus trigger and two repetitions, chosen in the window.
  QComboBox* source = Find<QComboBox>("source");
  source->setFocus();
  QTest::keyClick(source, Qt::Key_Down);
  EXPECT_EQ(list::TriggerSource(), list::Trigger::Bus);
  QSpinBox* count = Find<QSpinBox>("count");
  count->setFocus();
  QTest::keyClick(count, Qt::Key_Up);
  EXPECT_EQ(list::Count(), 2);

  Click("run");
  EXPECT_EQ(Progress(), "Waiting for its trigger");
  EXPECT_FALSE(Find<QPushButton>("run")->isEnabled());
  Tick();
  EXPECT_TRUE(Highlighted().empty());
  Click("trigger");
  Tick();
  EXPECT_EQ(Progress(), "Running: step 1 of 3, repetition 1 of 2");
  EXPECT_EQ(Highlighted(), std::vector<int>{0});
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 1.5);
  for (int i = 0; i < 100 && list::CurrentStep() != 2; ++i) Tick();
  EXPECT_EQ(Highlighted(), std::vector<int>{1});
  for (int i = 0; i < 100 && list::CurrentRepetition() != 2; ++i) Tick();
  EXPECT_EQ(Progress(), "Running: step 1 of 3, repetition 2 of 2");
  EXPECT_EQ(Highlighted(), std::vector<int>{0});

  // What each point was, as it last ran: locked, settled after the pattern reset's 0.1 s.
  EXPECT_EQ(table->item(1, 4)->text(), "locked");
  EXPECT_GE(table->item(1, 5)->text().toDouble(), 100.0);
  EXPECT_LT(table->item(1, 5)->text().toDouble(), 110.0);
  Click("stop");
  EXPECT_FALSE(list::Busy());
  EXPECT_EQ(Progress(), "Stopped at step 1 of 3, repetition 2; 4 steps recorded");
  EXPECT_EQ(Highlighted(), std::vector<int>{0});

  chosen_ = (folder_.path() / "record.csv").string();
  Click("export");
  std::ifstream in(chosen_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), list::RecordsCsv());
  EXPECT_EQ(messages_, "");
}

// Refusals reach the operator as a message, and the list does not run.
TEST_F(ListWindowTest, ARunRefusedSaysWhy) {
  Write("one.csv", "2.5\n");
  Click("load");
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0);
  RefreshListWindow();
  Click("run");
  EXPECT_NE(messages_.find("the outputs are off"), std::string::npos) << messages_;
  EXPECT_FALSE(list::Busy());
  EXPECT_EQ(Progress(), "1 points");
}

// The file's lines: a header, comments and blank lines skipped; amplitude and dwell optional
// but given on every line or on none; every bad line named.
class ListFileTest : public BoardTest {};

TEST_F(ListFileTest, LinesAreReadOrTheFirstBadOneIsNamed) {
  struct Case {
    const char* text;
    const char* why;  // "" when loaded
    std::size_t points;
  } const cases[] = {
      {"1\n2\n3\n", "", 3},
      {"f,a,d\n1,2.5,1\n2, 2.6 ,2\r\n", "", 2},
      {"# comment\n\n1;2.5;0\n", "", 1},
      {"1,,0.5\n2,,1\n", "", 2},
      {"1\nabc\n", "line 2: the frequency is not a number", 0},
      {"1\n30\n", "line 2: the frequency is outside 0.05 to 22.6 GHz", 0},
      {"1,2.5\n2\n", "line 2: no amplitude, while line 1 gives one", 0},
      {"1,,1\n2\n", "line 2: no dwell, while line 1 gives one", 0},
      {"1,2.5,-1\n", "line 1: the dwell is not a number of 0 to 86400 s", 0},
      {"1,2.5,1,4\n", "line 1: more than three fields", 0},
      {"1,9\n", "an amplitude is outside the data amplitude's range", 0},
      {"", "no point in the file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    list::ResetListState();
    std::string why;
    const bool ok = LoadListText(c.text, &why);
    EXPECT_EQ(ok, *c.why == '\0');
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(list::Frequencies().size(), c.points);
  }
}

}  // namespace
