#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QtMath>

#include "main/qt/AboutBox.h"

namespace velmora {

void ShowAboutBox(QWidget* owner, const Text& message, const Text& caption) {
  const Text title = caption.empty() ? ChooseText(IsSwedish(), u"Om...", u"About...") : caption;
  const QString text = QString::fromStdU16String(message);
  QMessageBox box(QMessageBox::Information, QString::fromStdU16String(title), text, QMessageBox::Ok, owner);
  // The credit is one line: the box would wrap it at half the screen's
  // width (and split the web address after "https://"), unless its text is
  // at least as wide as the line.
  box.ensurePolished();
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (label->text() == text)
      label->setMinimumWidth(qCeil(QFontMetricsF(label->font()).horizontalAdvance(text)) + 2 * label->margin() + 1);
  }
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace velmora
