// The status line under the main panel on a running program (simulated board): what a save,
// an EEPROM save, a history export or an error leaves there, the REMOTE indication while remote
// clients are connected, and the tooltips of dimmed controls that say why. The main panel's
// own area stays as defined: the line lies below it.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "app/history_actions.h"
#include "panel/status.h"
#include "persist/settings.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "ui/qt/view.h"

namespace {

class StatusLineTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_status_"));
    AttachQtView();
    DisplayPanel(panelMain);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    DetachQtView();
    BoardTest::TearDown();
    folder_.Leave();
  }
  void BringUp() {
    board().SetBoards({sim::DefaultBoard('C')});
    for (int i = 0; i < 4 && MainI(PANELMAIN_USB_ALIVE) != 1; ++i) SupervisorTick();
    ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  }
  static std::string Shown(const char* name) {
    auto* l = ViewStatusLine()->findChild<QLabel*>(name);
    return l && l->isVisibleTo(ViewStatusLine()) ? l->text().toStdString() : "";
  }
  // The file dialog answers with path, every other box with its first button.
  static void AnswerFileDialogsWith(const std::string& path) {
    PopupHandler h;
    h.fileSelect = [path](const std::string&, const std::string&, const std::string&,
                          const std::string&, int, std::string* out) {
      *out = path;
      return VAL_NEW_FILE_SELECTED;
    };
    SetPopupHandler(std::move(h));
  }

  testsupport::WorkingFolder folder_;
};

TEST_F(StatusLineTest, LiesBelowTheMainPanelsOwnArea) {
  QWidget* w = ViewWindow(panelMain);
  QWidget* line = ViewStatusLine();
  ASSERT_NE(line, nullptr);
  // The panel's own area, where its controls are placed: 837 x 291 as defined.
  QWidget* canvas = ViewWidget(panelMain, PANELMAIN_FREQUENCY)->parentWidget();
  EXPECT_EQ(canvas->size(), QSize(837, 291));
  // The status line below it, as wide.
  ASSERT_EQ(line->parentWidget(), canvas->parentWidget());
  EXPECT_EQ(line->geometry().top(), canvas->geometry().bottom() + 1);
  EXPECT_EQ(line->width(), 837);
  // Every control stays within the panel's area.
  for (int id = 2; id <= PANELMAIN_VER; ++id) {
    QWidget* c = ViewWidget(panelMain, id);
    if (!c || !c->isVisibleTo(w) || c->parentWidget() != canvas) continue;
    EXPECT_LE(c->geometry().bottom(), 290) << id;
  }
}

TEST_F(StatusLineTest, SavesExportsAndErrorsAreTold) {
  BringUp();
  const std::string dir = std::filesystem::current_path().string();
  const struct {
    const char* what;
    std::string answer;  // the file the dialog gives
    void (*action)();
    std::string status;
  } cases[] = {
      {"configuration", dir + "/bench1.cfg",
       [] { CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_SAVE); },
       "Saved bench1.cfg"},
      {"EEPROM", "",
       [] { CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_saveEEPROM); },
       "Settings saved in the board's EEPROM"},
      {"history", dir + "/h.csv",
       [] { CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_EXPORT_HISTORY); },
       "History exported to " + dir + "/h.csv"},
      {"failed history", "/nonexistent-folder/h.csv",
       [] { CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_EXPORT_HISTORY); },
       "Error: History not exported to /nonexistent-folder/h.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetStatusText("");
    AnswerFileDialogsWith(c.answer);
    c.action();
    QCoreApplication::processEvents();
    EXPECT_EQ(StatusText().substr(0, c.status.size()), c.status);
    EXPECT_EQ(Shown("statusText"), StatusText());
  }
  // A box that is no error leaves the last message in place.
  MessagePopup("Register image", "R112 replaced");
  EXPECT_EQ(StatusText().substr(0, 6), "Error:");
}

TEST_F(StatusLineTest, RemoteIndicationWhileClientsAreConnected) {
  static int clients = 0;
  SetRemoteClientSource([] { return clients; });
  const struct {
    int clients;
    const char* shown;
  } cases[] = {{0, ""}, {2, "Remote control: 2 clients"}, {1, "Remote control: 1 client"}, {0, ""}};
  for (const auto& c : cases) {
    clients = c.clients;
    PollViewStatusLine();
    EXPECT_EQ(Shown("remoteIndicator"), c.shown) << c.clients;
    EXPECT_EQ(RemoteStatusText(), c.shown);
  }
  // The last message stays beside it.
  SetStatusText("Saved bench1.cfg");
  clients = 3;
  PollViewStatusLine();
  EXPECT_EQ(Shown("statusText"), "Saved bench1.cfg");
  EXPECT_EQ(Shown("remoteIndicator"), "Remote control: 3 clients");
  SetRemoteClientSource(nullptr);
}

TEST_F(StatusLineTest, DimmedControlsSayWhy) {
  BringUp();
  auto tip = [](int ctrl) { return ViewWidget(panelMain, ctrl)->toolTip().toStdString(); };
  auto has = [](const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
  };
  // All on: nothing dimmed, the tooltips as defined.
  EXPECT_EQ(tip(PANELMAIN_FREQUENCY), "Output Frequency");
  // Outputs muted: both clock groups dimmed.
  OperatorClick(panelMain, PANELMAIN_ALL_ENABLE);
  ASSERT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  EXPECT_FALSE(ViewWidget(panelMain, PANELMAIN_FREQUENCY)->isEnabled());
  EXPECT_TRUE(has(tip(PANELMAIN_FREQUENCY), "Output Frequency")) << tip(PANELMAIN_FREQUENCY);
  EXPECT_TRUE(has(tip(PANELMAIN_FREQUENCY), "outputs muted")) << tip(PANELMAIN_FREQUENCY);
  EXPECT_TRUE(has(tip(PANELMAIN_B_DIVIDER), "outputs muted")) << tip(PANELMAIN_B_DIVIDER);
  OperatorClick(panelMain, PANELMAIN_ALL_ENABLE);
  ASSERT_EQ(MainI(PANELMAIN_ALL_ENABLE), 1);
  EXPECT_EQ(tip(PANELMAIN_FREQUENCY), "Output Frequency") << "undimmed: as defined again";
  // The clock output switched off dims its own group only.
  const int mute = MainI(PANELMAIN_CLOCKOUT_MUTE);
  if (mute == 0) OperatorClick(panelMain, PANELMAIN_CLOCKOUT_MUTE);
  EXPECT_TRUE(has(tip(PANELMAIN_B_DIVIDER), "clock output switched OFF"))
      << tip(PANELMAIN_B_DIVIDER);
  EXPECT_EQ(tip(PANELMAIN_FREQUENCY), "Output Frequency");
  // An external clock.
  OperatorClick(panelMain, PANELMAIN_EXTERNAL_FS);
  ASSERT_EQ(MainI(PANELMAIN_EXTERNAL_FS), 1);
  EXPECT_TRUE(has(tip(PANELMAIN_FREQUENCY), "external clock")) << tip(PANELMAIN_FREQUENCY);
  EXPECT_TRUE(has(tip(PANELMAIN_OUT_A_POWER), "external clock")) << tip(PANELMAIN_OUT_A_POWER);
}

}  // namespace
