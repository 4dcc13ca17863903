#include "main/qt/Controls.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <utility>

#include "main/KeyDescriptions.h"
#include "main/qt/Accessibility.h"

namespace velmora {

QColor ToQColor(TColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

TShapeWidget::TShapeWidget(TShape& model, const bool& spoken, QWidget* parent)
    : QWidget(parent), model_(model), spoken_(spoken) {
  const TKeyLayout& k = model.Layout;
  setGeometry(k.Left, k.Top, k.Width, k.Height);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName(QStringLiteral("Shape") +
                QString::fromLatin1(k.Name.data(), static_cast<qsizetype>(k.Name.size())).replace('#', 'S'));
  model_.OnChange = [this](const TShape&) {
    update();
    KeyChanged(*this, spoken_);
  };
  InstallAccessibility();
}

bool TShapeWidget::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // In the language of the moment it shows.
  QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromStdU16String(KeyToolTip(model_.Layout)),
                     this);
  return true;
}

// Outlines and bevels are filled rectangles, not pen strokes: a one-pixel
// pen is stroked on the pixel's centre line, which at a scale of 1.5 or 2
// leaves a device pixel of the fill outside the right and bottom lines.
// Filled whole logical pixels look at every scale as they do at 1.

void TShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(model_.PenColor()));
  painter.fillRect(rect().adjusted(1, 1, -1, -1), ToQColor(model_.BrushColor()));
}

TPanel::TPanel(QRect geometry, QWidget* parent) : QWidget(parent) {
  setGeometry(geometry);
  setFocusPolicy(Qt::NoFocus);
  InstallAccessibility();
}

void TPanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  const QString before = std::exchange(caption_, caption);
  update();
  PanelChanged(*this, before);
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  const QColor light = pal.color(QPalette::Light);
  const QColor shadow = pal.color(QPalette::Dark);
  painter.fillRect(rect(), pal.color(QPalette::Button));
  // One-pixel bevel: raised outside, lowered one pixel further in. The
  // bottom and right lines run the full length, over the corners of the
  // top and left ones.
  auto bevel = [&painter](QRect r, const QColor& topLeft, const QColor& bottomRight) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
  };
  bevel(rect(), light, shadow);
  bevel(rect().adjusted(1, 1, -1, -1), shadow, light);
  painter.setPen(pal.color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

}  // namespace velmora
