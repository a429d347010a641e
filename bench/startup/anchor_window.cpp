// The window start-up anchor: the smallest real Qt Widgets program with what a main window of
// ours has, a menu bar, a label and a line edit. bench/startup.py measures it beside prbsgen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu("&File")->addAction("E&xit", &app, &QApplication::quit);
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(new QLabel("Frequency", central));
  layout->addWidget(new QLineEdit("10.000", central));
  window.setCentralWidget(central);
  window.setWindowTitle("anchor");
  window.show();
  return app.exec();
}
