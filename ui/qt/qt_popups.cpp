// Real dialogs behind the panel library's pop-ups, installed by AttachQtView: a message box, a
// box with up to three buttons and a response field, and a file dialog.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "panel/panel.h"
#include "ui/qt/view.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Runs f on the user-interface thread and waits for it: dialogs live there only.
void OnGui(const std::function<void()>& f) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object f is skipped and nothing is reported, so callers set their
  // result beforehand: ShowChoice then returns 0 and ShowFileDialog VAL_NO_FILE_SELECTED.
  if (!app) return;
  // Already on that thread f must run directly, since a blocking queued call to one's own thread
  // deadlocks.
  if (QThread::currentThread() == app->thread()) {
    f();
  } else {
    // The wait keeps the caller's locals alive while f uses them by reference. A caller must not
    // hold a lock the user-interface thread may need meanwhile.
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
  }
}

// A box whose buttons are chosen only by clicking them: neither Enter nor Escape picks one, so
// that an operator typing into the response field cannot trigger an action by accident.
// Closing the window chooses no button (0).
class ChoiceDialog : public QDialog {
 public:
  ChoiceDialog() : QDialog(QApplication::activeWindow()) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        e->accept();
        return;
      default:
        QDialog::keyPressEvent(e);
    }
  }
  void reject() override {}  // Escape and the close box land here
  // Ends exec() with 0 directly; QDialog's own handler would go through reject(), which does
  // nothing here, and the box would stay open.
  void closeEvent(QCloseEvent*) override { done(0); }
};

void ShowMessage(const std::string& title, const std::string& message) {
  OnGui([&] {
    QMessageBox box(QMessageBox::NoIcon, Q(title), Q(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  });
}

// Returns the 1-based place of the clicked button in buttons, which must hold three strings.
int ShowChoice(const std::string& title, const std::string& message, const std::string buttons[3],
               std::string* response, int maxResponse) {
  int chosen = 0;
  OnGui([&] {
    ChoiceDialog dlg;
    dlg.setObjectName("GenericMessagePopup");
    dlg.setWindowTitle(Q(title));
    auto* layout = new QVBoxLayout(&dlg);
    auto* text = new QLabel(Q(message), &dlg);
    text->setWordWrap(true);
    layout->addWidget(text);
    QLineEdit* edit = nullptr;
    if (maxResponse > 0) {
      edit = new QLineEdit(&dlg);
      edit->setObjectName("response");
      // The limit counts UTF-16 units, while the response is handed back as UTF-8 and can take
      // more bytes: ten "é" make 20.
      edit->setMaxLength(maxResponse);
      layout->addWidget(edit);
    }
    auto* row = new QHBoxLayout();
    for (int i = 0; i < 3; ++i) {
      // An empty text leaves out its button without renumbering the rest: "Yes", "", "No" shows
      // two buttons that return 1 and 3.
      if (buttons[i].empty()) continue;
      auto* b = new QPushButton(Q(buttons[i]), &dlg);
      b->setObjectName(QString("button%1").arg(i + 1));
      // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
      // then take Enter itself before keyPressEvent of the dialog sees it.
      b->setAutoDefault(false);
      b->setDefault(false);
      const int number = i + 1;
      QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, number] { dlg.done(number); });
      row->addWidget(b);
    }
    layout->addLayout(row);
    if (edit) edit->setFocus();
    chosen = dlg.exec();
    // Written however the box was closed, also for 0, and emptied when there was no field. The
    // field belongs to dlg, so it is read before dlg goes out of scope.
    if (response) *response = edit ? edit->text().toStdString() : std::string();
  });
  return chosen;
}

// "*.cfg" and ".cfg;*.txt" become name filters; "*" always remains selectable.
QStringList Filters(const std::string& spec, const std::string& typeList) {
  QStringList patterns;
  auto add = [&](QString p) {
    p = p.trimmed();
    if (p.isEmpty()) return;
    if (p.startsWith(QLatin1Char('.'))) p.prepend(QLatin1Char('*'));
    // A plain file name such as "run1.cfg" is no pattern; ShowFileDialog preselects it instead.
    if (!p.contains(QLatin1Char('*')) && !p.contains(QLatin1Char('?'))) return;
    // "*.cfg" with the list ".cfg;*.txt" gives one filter, "Files (*.cfg *.txt)".
    if (!patterns.contains(p)) patterns << p;
  };
  add(Q(spec));
  for (const QString& p : Q(typeList).split(QLatin1Char(';'))) add(p);
  QStringList filters;
  if (!patterns.isEmpty()) filters << QString("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
  filters << QStringLiteral("All files (*)");
  return filters;
}

// Cancelling leaves *path untouched, so callers go by the returned value.
int ShowFileDialog(const std::string& title, const std::string& defaultDir,
                   const std::string& defaultSpec, const std::string& typeList, int button,
                   std::string* path) {
  int result = VAL_NO_FILE_SELECTED;
  OnGui([&] {
    const QString dir = defaultDir.empty() ? QDir::currentPath() : Q(defaultDir);
    QFileDialog dlg(QApplication::activeWindow(), Q(title), dir);
    dlg.setNameFilters(Filters(defaultSpec, typeList));
    const bool save = button == VAL_SAVE_BUTTON;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(button == VAL_LOAD_BUTTON ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QString spec = Q(defaultSpec);
    const int dot = spec.lastIndexOf(QLatin1Char('.'));
    // With "*.cfg" a typed "run1" is saved as "run1.cfg"; "*.*" gives no suffix to add.
    if (save && dot >= 0 && !spec.mid(dot + 1).contains(QLatin1Char('*'))) {
      dlg.setDefaultSuffix(spec.mid(dot + 1));
    }
    if (!spec.isEmpty() && !spec.contains(QLatin1Char('*')) && !spec.contains(QLatin1Char('?'))) {
      dlg.selectFile(spec);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString chosen = dlg.selectedFiles().first();
    if (path) *path = chosen.toStdString();
    // Looked up after the dialog closes, so a name typed for saving counts as new until such a
    // file exists.
    result = QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
  });
  return result;
}

}  // namespace

// The handlers may be called from any thread, as each goes through OnGui. They stay in place until
// DetachQtView sets an empty handler.
void InstallQtPopups() {
  PopupHandler h;
  h.message = ShowMessage;
  h.generic = ShowChoice;
  h.fileSelect = ShowFileDialog;
  SetPopupHandler(std::move(h));
}
