#pragma once
// The window's own title bar, for a compositor that draws none: the icon,
// the title, and the two buttons a window of fixed size has, minimise and
// close. Dragging it moves the window.

#include <QWidget>

namespace velmora {

class TTitleBar : public QWidget {
 public:
  static constexpr int kHeight = 30;

  explicit TTitleBar(QWidget* window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TButton { kNone, kMinimize, kClose };
  QRect ButtonRect(TButton button) const;
  TButton ButtonAt(QPoint position) const;

  TButton pressed_ = TButton::kNone;
};

}  // namespace velmora
