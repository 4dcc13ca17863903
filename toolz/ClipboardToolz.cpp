#include "toolz/ClipboardToolz.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace velmora {

std::string GetClipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return {};
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (data == nullptr) return {};
  const QByteArray bytes = data->data(QStringLiteral("text/plain"));
  // Bytes up to the first zero byte, never past the end of the data.
  const qsizetype end = bytes.indexOf('\0');
  return std::string(bytes.constData(), static_cast<std::size_t>(end < 0 ? bytes.size() : end));
}

}  // namespace velmora
