// The window side of the program, as one table of entry points. The program proper needs Qt Core
// alone; it loads the view (this level, with Qt Widgets and Gui) only when it opens a window,
// from a module beside it, and reaches it through this table. Headless, none of Qt's GUI
// libraries is ever loaded.
#pragma once

#include <cstddef>
#include <string>

class QCoreApplication;
class QIcon;
class QString;
class QWidget;

// What the list window shows and does. The list mode lives in levels the view does not see; the
// application hands the window this table, and the window only shows and asks.
struct ListSide {
  // One point of the table: NaN where the list gives no value (the amplitude kept, or the one
  // dwell of every point given on the first).
  struct Point {
    double ghz;
    double volts;
    double dwell;
  };
  std::size_t (*pointCount)();
  Point (*point)(std::size_t index);
  int (*step)();             // 1-based point in effect, 0 before the first step
  int (*repetition)();       // 1-based
  int (*count)();            // repetitions, 0 endless
  int (*phase)();            // 0 idle, 1 waiting for its trigger, 2 running
  int (*trigger)();          // 0 immediate, 1 bus
  std::size_t (*records)();  // steps recorded by the last run
  // The newest step recorded of a point in the last run: false when it has not run yet.
  bool (*lastStep)(std::size_t index, double* settleSeconds, bool* locked);
  void (*load)();  // asks for a CSV file and loads it (a message says what failed)
  void (*run)();
  void (*stop)();
  void (*fire)();  // the trigger of a list that waits for it
  void (*setTrigger)(int source);
  void (*setCount)(int count);
  void (*exportRecord)();  // asks for a file and writes the record as CSV into it
};

struct WindowHooks {
  // Makes the QApplication (argc and argv must outlive it; the caller deletes it) with the
  // window icon and the desktop entry's name. Without a display to open, says so on standard
  // error and ends the process with status 1 (Qt would abort).
  QCoreApplication* (*makeApplication)(int& argc, char** argv, const char* desktopFileName);
  // AttachQtView: the panels' windows from now on.
  void (*attachView)();
  // fn runs once on the event loop after the panel's window was first drawn.
  void (*callAfterFirstPaint)(int panel, void (*fn)());
  // Brings the panel's window to the front: shown, not minimised, raised and activated.
  void (*bringToFront)(int panel);
  // Closes the open modal dialogs (a message box at start-up), innermost first, so that an exit
  // asked for by a signal waits for no operator.
  void (*closeModals)();
  // The history window: shown (built on first use) and brought to the front.
  void (*showHistory)();
  // The history plots as they are, in one PNG file; false with why set on failure.
  bool (*saveHistoryPng)(const std::string& path, std::string* why);
  // The list window, showing and driving the list mode through side: shown (built on first
  // use) and brought to the front.
  void (*showList)(const ListSide* side);
  // Opens a URL (the user guide) in the desktop's browser; false when nothing could.
  bool (*openUrl)(const std::string& url);
};

// The table; the module's one exported entry point (the name dlsym looks for).
extern "C" const WindowHooks* prbsgen_window_hooks();
constexpr const char* kWindowHooksSymbol = "prbsgen_window_hooks";

// Brings a window to the front: shown, not minimised, raised and activated.
void BringToFront(QWidget* window);

// The program's icon from the files prbsgen-SIZE.png in folder (the program's own are the
// resources under ":/icons", rendered from data/prbsgen.svg at build time).
QIcon ProgramIcon(const QString& folder);
