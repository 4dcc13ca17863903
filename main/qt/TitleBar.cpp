/*
 * Draws a window's title bar and turns clicks on it into minimizing, closing or moving that
 * window. ButtonRect is the one source of the button places: painting draws from it and ButtonAt
 * hit-tests against it, so the two cannot drift apart. A left press stores the button it hit in
 * pressed_, and the release reads and clears it. Title, icon and active state are read from the
 * window at each paint; the event filter only asks for a new paint when one changes.
 */
#include "main/qt/TitleBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace velmora {
namespace {

constexpr int kButtonSize = 18;
constexpr int kButtonSpacing = 5;
constexpr int kRightMargin = 6;
constexpr int kIconSize = 16;

}  // namespace

TTitleBar::TTitleBar(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("TitleBar"));
  setFixedHeight(kHeight);
  setFocusPolicy(Qt::NoFocus);
  // The title, the icon and whether the window is active are the window's.
  window->installEventFilter(this);
}

// Counted from the right edge, so the buttons follow the bar's width. In a bar 273 wide, close
// starts at 273 - 6 - 18 = 249 and minimize at 273 - 6 - 36 - 5 = 226.
QRect TTitleBar::ButtonRect(TButton button) const {
  const int fromRight = button == TButton::kClose ? 1 : 2;
  const int x = width() - kRightMargin - fromRight * kButtonSize - (fromRight - 1) * kButtonSpacing;
  return QRect(x, (kHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
}

TTitleBar::TButton TTitleBar::ButtonAt(QPoint position) const {
  for (TButton button : {TButton::kMinimize, TButton::kClose})
    if (ButtonRect(button).contains(position)) return button;
  // The gaps, the margins, the icon and the title all count as no button, which makes them the
  // area to drag by.
  return TButton::kNone;
}

void TTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool active = window()->isActiveWindow();
  const QColor text = palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);

  const int iconLeft = kButtonSpacing + 2;
  const QIcon icon = window()->windowIcon();
  if (!icon.isNull()) icon.paint(&painter, QRect(iconLeft, (kHeight - kIconSize) / 2, kIconSize, kIconSize));
  // Centred over the whole bar, clipped where the icon and the buttons are.
  const QRect title(iconLeft + kIconSize + kButtonSpacing, 0,
                    ButtonRect(TButton::kMinimize).left() - kButtonSpacing - (iconLeft + kIconSize + kButtonSpacing),
                    height());
  painter.save();
  painter.setClipRect(title);
  painter.setPen(text);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, window()->windowTitle());
  painter.restore();

  QPen pen(text);
  pen.setWidth(2);
  painter.setPen(pen);
  // Insets of 5 leave an 8 by 8 mark in the 18 pixel button.
  const QRect minimize = ButtonRect(TButton::kMinimize).adjusted(5, 5, -5, -5);
  painter.drawLine(minimize.bottomLeft(), minimize.bottomRight());
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF close = QRectF(ButtonRect(TButton::kClose)).adjusted(5, 5, -5, -5);
  painter.drawLine(close.topLeft(), close.bottomRight());
  painter.drawLine(close.bottomLeft(), close.topRight());
}

void TTitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = ButtonAt(event->position().toPoint());
  // The window system takes over the drag from here; with pressed_ at kNone, a release that still
  // arrives does nothing.
  if (pressed_ == TButton::kNone && window()->windowHandle()) window()->windowHandle()->startSystemMove();
}

void TTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A button acts when it is let go over, as the window system's own do.
  const TButton pressed = std::exchange(pressed_, TButton::kNone);
  if (pressed == TButton::kNone || ButtonAt(event->position().toPoint()) != pressed) return;
  if (pressed == TButton::kMinimize) {
    window()->showMinimized();
  } else {
    // TfrmMain::closeEvent ignores this during a song and only records the request.
    window()->close();
  }
}

bool TTitleBar::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::ActivationChange: update(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
