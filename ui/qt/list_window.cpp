/*
 * Shows a list of points and the progress of its run in one table window, and passes the user's
 * actions on through the callbacks of a ListSide. The window keeps no run state of its own:
 * Refresh reads everything back from the ListSide, on a timer while the window is visible, after a
 * button or trigger source action, and on request. A single instance is built on first show, and
 * the ListSide is set before that first refresh. Only its pointer is kept, so it must outlive its
 * use by the window.
 */
#include "ui/qt/list_window.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace {

constexpr int kRefreshMs = 100;
// Upper end of the repetition box. Qt clamps to the range, so a larger count from the ListSide
// would be displayed as 1000000.
constexpr int kMaxCount = 1000000;
constexpr int kColumns = 6;

// NaN stands for a value the point does not give and is shown as a dash; otherwise the decimals
// are fixed, so 1.5 with 3 decimals reads "1.500".
QString Cell(double v, int decimals) {
  return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', decimals);
}

class ListWidget : public QWidget {
 public:
  ListWidget() {
    setWindowTitle(QStringLiteral("List mode"));
    setObjectName(QStringLiteral("listWindow"));
    auto* top = new QHBoxLayout;
    load_ = Button(top, "load", "Load CSV...");
    run_ = Button(top, "run", "Run");
    stop_ = Button(top, "stop", "Stop");
    fire_ = Button(top, "trigger", "Trigger");
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Trigger source")));
    source_ = new QComboBox;
    source_->setObjectName(QStringLiteral("source"));
    source_->addItems({QStringLiteral("Immediate"), QStringLiteral("Bus")});
    top->addWidget(source_);
    top->addWidget(new QLabel(QStringLiteral("Repetitions (0 endless)")));
    count_ = new QSpinBox;
    count_->setObjectName(QStringLiteral("count"));
    count_->setRange(0, kMaxCount);
    top->addWidget(count_);
    top->addStretch(1);
    export_ = Button(top, "export", "Export record...");

    progress_ = new QLabel;
    progress_->setObjectName(QStringLiteral("progress"));
    table_ = new QTableWidget(0, kColumns);
    table_->setObjectName(QStringLiteral("points"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Point"), QStringLiteral("Frequency (GHz)"),
                                       QStringLiteral("Amplitude (V)"), QStringLiteral("Dwell (s)"),
                                       QStringLiteral("Lock"), QStringLiteral("Settled in (ms)")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addWidget(progress_);
    box->addWidget(table_, 1);
    resize(720, 420);

    connect(load_, &QPushButton::clicked, this, [this] { Ask(side_->load); });
    connect(run_, &QPushButton::clicked, this, [this] { Ask(side_->run); });
    connect(stop_, &QPushButton::clicked, this, [this] { Ask(side_->stop); });
    connect(fire_, &QPushButton::clicked, this, [this] { Ask(side_->fire); });
    connect(export_, &QPushButton::clicked, this, [this] { Ask(side_->exportRecord); });
    // The activated signal comes only from a user's choice, so the setCurrentIndex call in Refresh
    // does not come back here as a new setting.
    connect(source_, &QComboBox::activated, this, [this](int index) {
      if (side_) side_->setTrigger(index);
      Refresh();
    });
    // Unlike activated, valueChanged also fires when the program sets the value. The flag keeps
    // Refresh from sending the count it has just read back as if the user had entered it.
    connect(count_, &QSpinBox::valueChanged, this, [this](int n) {
      if (side_ && !refreshing_) side_->setCount(n);
    });
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  }

  void SetSide(const ListSide* side) { side_ = side; }

  // Brings table, progress line and buttons in line with the ListSide. Phase 0 is idle, 1 waits
  // for the trigger and 2 is running; steps count from 1, with 0 meaning that there is none to
  // show.
  void Refresh() {
    if (!side_) return;
    refreshing_ = true;
    const std::size_t n = side_->pointCount();
    const int step = side_->step();
    const int phase = side_->phase();
    if (table_->rowCount() != static_cast<int>(n)) table_->setRowCount(static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const ListSide::Point p = side_->point(i);
      const int row = static_cast<int>(i);
      SetText(row, 0, QString::number(row + 1));
      SetText(row, 1, Cell(p.ghz, 6));
      SetText(row, 2, Cell(p.volts, 3));
      SetText(row, 3, Cell(p.dwell, 3));
      double settle = 0;
      bool locked = false;
      // False means the point has no result yet, which leaves both the lock and the settling cell
      // blank.
      const bool ran = side_->lastStep(i, &settle, &locked);
      SetText(row, 4,
              !ran     ? QString()
              : locked ? QStringLiteral("locked")
                       : QStringLiteral("UNLOCKED"));
      // Settling time arrives in seconds: 0.0123 is shown as "12.3". Zero or less leaves the cell
      // blank even though the step ran.
      SetText(row, 5, ran && settle > 0 ? QString::number(settle * 1e3, 'f', 1) : QString());
      // Step 3 highlights row 2. The highlight stays after a stop, to show where the run ended,
      // but is dropped while waiting for a trigger.
      const bool current = row + 1 == step && phase != 1;
      const QBrush brush = current ? palette().highlight() : QBrush();
      const QBrush text = current ? palette().highlightedText() : palette().text();
      for (int col = 0; col < kColumns; ++col) {
        // The item cannot be null here, because the SetText calls above have created one in each
        // of the six columns.
        QTableWidgetItem* item = table_->item(row, col);
        item->setBackground(brush);
        item->setForeground(text);
      }
    }
    // Follows the run only while it is running, so a stopped table can be scrolled freely. The
    // test on step keeps the row index from becoming -1.
    if (step > 0 && phase == 2) table_->scrollToItem(table_->item(step - 1, 0));

    const int count = side_->count();
    const QString of = count == 0 ? QStringLiteral("endless") : QString::number(count);
    QString text;
    switch (phase) {
      case 1:
        text = QStringLiteral("Waiting for its trigger");
        break;
      case 2:
        text = QStringLiteral("Running: step %1 of %2, repetition %3 of %4")
                   .arg(step)
                   .arg(n)
                   .arg(side_->repetition())
                   .arg(of);
        break;
      default:
        text = step > 0 ? QStringLiteral(
                              "Stopped at step %1 of %2, repetition %3; %4 steps "
                              "recorded")
                              .arg(step)
                              .arg(n)
                              .arg(side_->repetition())
                              .arg(side_->records())
                        : QStringLiteral("%1 points").arg(n);
        break;
    }
    progress_->setText(text);
    // Run and Load need an idle list, and Trigger works only while one is awaited, whereas Stop is
    // available both when waiting and when running.
    run_->setEnabled(phase == 0 && n > 0);
    load_->setEnabled(phase == 0);
    stop_->setEnabled(phase != 0);
    fire_->setEnabled(phase == 1);
    export_->setEnabled(side_->records() > 0);
    source_->setCurrentIndex(side_->trigger());
    // A box with the focus is left alone, or the periodic refresh would overwrite a number while
    // it is being typed.
    if (!count_->hasFocus()) count_->setValue(count);
    refreshing_ = false;
  }

 protected:
  void showEvent(QShowEvent* e) override {
    // The timer runs only while the window is visible; a hidden window costs no polling.
    timer_->start(kRefreshMs);
    QWidget::showEvent(e);
  }
  void hideEvent(QHideEvent* e) override {
    timer_->stop();
    QWidget::hideEvent(e);
  }

 private:
  QPushButton* Button(QHBoxLayout* row, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(QString::fromUtf8(name));
    row->addWidget(b);
    return b;
  }
  // Runs the callback, if there is one, and refreshes at once so that buttons and progress show
  // its effect without waiting for the next tick.
  void Ask(void (*action)()) {
    if (side_ && action) action();
    Refresh();
  }
  // Creates the cell on first use, as rows added by setRowCount start without items, and the table
  // then owns it. Later calls write only changed text, which spares needless updates ten times a
  // second.
  void SetText(int row, int col, const QString& text) {
    QTableWidgetItem* item = table_->item(row, col);
    if (!item) {
      item = new QTableWidgetItem(text);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(row, col, item);
    } else if (item->text() != text) {
      item->setText(text);
    }
  }

  const ListSide* side_ = nullptr;
  bool refreshing_ = false;
  QPushButton *load_, *run_, *stop_, *fire_, *export_;
  QComboBox* source_;
  QSpinBox* count_;
  QLabel* progress_;
  QTableWidget* table_;
  QTimer* timer_;
};

// Becomes null by itself when the widget is destroyed, so the tests on it below stay valid however
// the window goes.
QPointer<ListWidget> gWindow;

}  // namespace

void ShowListWindow(const ListSide* side) {
  // Widgets need a QApplication; with no application object, or a plain QCoreApplication, the cast
  // gives null and no window is built.
  if (!gWindow && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    gWindow = new ListWidget();
  }
  if (!gWindow) return;
  // Set on each call, so an existing window switches to the given ListSide. Refreshing before show
  // fills the table before it first appears.
  gWindow->SetSide(side);
  gWindow->Refresh();
  gWindow->show();
  BringToFront(gWindow);
}

QWidget* ListWindow() {
  return gWindow;
}

void RefreshListWindow() {
  if (gWindow) gWindow->Refresh();
}

void DiscardListWindow() {
  // Deleting null is harmless, and the emptied pointer makes the next ShowListWindow build a fresh
  // window.
  delete gWindow;
}
