// The yardstick for start-up: the least a Qt 6 widget program does to show a
// window of the same size. Built twice: an empty window, and one holding a
// button with text, which is the first thing that makes Qt load its fonts.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("Brovelta");
  w.resize(379, 399);
#ifdef WITH_TEXT
  auto* b = new QPushButton("Iniciar cámara", &w);
  b->setGeometry(13, 8, 90, 25);
#endif
  w.show();
  return app.exec();
}
