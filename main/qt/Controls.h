#pragma once
// The window's two kinds of control: a key shape (a filled rectangle with a
// one-pixel outline) and a status panel (raised outer and lowered inner
// bevel, text centred).

#include <QWidget>

#include "main/Keys.h"

namespace velmora {

QColor ToQColor(TColor color);

class TShapeWidget : public QWidget {
 public:
  // `spoken`: while false (a song plays), a key that lights is not
  // announced to a screen reader.
  TShapeWidget(TShape& model, const bool& spoken, QWidget* parent);
  TShape& Model() { return model_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TShape& model_;
  const bool& spoken_;
};

class TPanel : public QWidget {
 public:
  TPanel(QRect geometry, QWidget* parent);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

}  // namespace velmora
