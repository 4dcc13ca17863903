/*
 * Paints the piano keys and status panels. A key widget reads its colours from its model when
 * painting, and a model change or new caption merely queues a repaint, which shows once events are
 * dispatched.
 */
#include "main/qt/Controls.h"

#include <QPainter>

namespace velmora {

QColor ToQColor(TColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

TShapeWidget::TShapeWidget(TShape& model, QWidget* parent) : QWidget(parent), model_(model) {
  const TKeyLayout& k = model.Layout;
  setGeometry(k.Left, k.Top, k.Width, k.Height);
  setFocusPolicy(Qt::NoFocus);
  // Qt skips erasing the background, so paintEvent must cover every pixel; its fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A key named "C#" becomes "ShapeCS".
  setObjectName(QStringLiteral("Shape") +
                QString::fromLatin1(k.Name.data(), static_cast<qsizetype>(k.Name.size())).replace('#', 'S'));
  // The callback holds this widget's address, so the model must not report changes after the
  // widget is destroyed.
  model_.OnChange = [this](const TShape&) { update(); };
}

void TShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(model_.BrushColor()));
  painter.setPen(ToQColor(model_.PenColor()));
  // The outline reaches one pixel past the size given: at width 30, passing 29 covers columns 0 to
  // 29.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

TPanel::TPanel(QRect geometry, QWidget* parent) : QWidget(parent) {
  setGeometry(geometry);
  setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  const QColor light = pal.color(QPalette::Light);
  const QColor shadow = pal.color(QPalette::Dark);
  painter.fillRect(rect(), pal.color(QPalette::Button));
  // One-pixel bevel: raised outside, lowered one pixel further in.
  auto bevel = [&painter](QRect r, const QColor& topLeft, const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so this colour takes the top-right and bottom-left corners.
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  };
  bevel(rect(), light, shadow);
  bevel(rect().adjusted(1, 1, -1, -1), shadow, light);
  painter.setPen(pal.color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

}  // namespace velmora
