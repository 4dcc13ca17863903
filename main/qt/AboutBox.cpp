#include <QMessageBox>
#include <QString>

#include "main/qt/AboutBox.h"

namespace velmora {

namespace {

// Joins the characters of every word with the word joiner (no line break on
// either side, nothing shown), so the box breaks its lines only at spaces:
// Qt's line breaking would otherwise split the web address after "https://".
QString JoinWords(const Text& message) {
  QString joined;
  for (std::size_t i = 0; i < message.size(); ++i) {
    joined += QChar(message[i]);
    if (i + 1 < message.size() && message[i] != u' ' && message[i + 1] != u' ') joined += QChar(u'\u2060');
  }
  return joined;
}

}  // namespace

void ShowAboutBox(QWidget* owner, const Text& message, const Text& caption) {
  const Text title = caption.empty() ? ChooseText(IsSwedish(), u"Om...", u"About...") : caption;
  QMessageBox box(QMessageBox::Information, QString::fromStdU16String(title), JoinWords(message), QMessageBox::Ok,
                  owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace velmora
