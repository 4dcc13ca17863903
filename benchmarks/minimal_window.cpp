// The floor of benchmark_startup: the least a Qt Widgets program with
// Velmora's window can do before its first frame. A QMainWindow with a menu
// bar of two menus and a 273x241 widget that paints the twelve keys as plain
// rectangles, where Velmora paints them, so that the probe's pixels find its
// first paint the same way; nothing else (no settings, no sound, no icon, no
// font of its own). Ctrl+Q quits, as in Velmora, so that the benchmark ends
// both alike.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

#include "main/Keys.h"

namespace {

class TKeys : public QWidget {
 public:
  TKeys() { setFixedSize(273, 241); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (const velmora::TKeyLayout& key : velmora::kKeyLayouts) {
      painter.setPen(key.Black ? Qt::white : Qt::black);
      painter.setBrush(key.Black ? Qt::black : Qt::white);
      painter.drawRect(key.Left, key.Top, key.Width - 1, key.Height - 1);
    }
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("minimal"));
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), &window, &QMainWindow::close);
  window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&About"));
  window.setCentralWidget(new TKeys);
  window.show();
  return app.exec();
}
