// The yardstick for start-up: the least a Qt 6 widget program does to show a
// window of the same size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("Brovelta");
  w.resize(379, 399);
  w.show();
  return app.exec();
}
