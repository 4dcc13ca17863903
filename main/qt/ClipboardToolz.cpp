#include "main/qt/ClipboardToolz.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "main/qt/X11.h"

namespace velmora {
namespace {

template <typename TextType>
void CutAtZero(TextType& text) {
  if (const std::size_t end = text.find(typename TextType::value_type(0)); end != TextType::npos) text.resize(end);
}

// Through Qt's clipboard: in the program's own process (offscreen, or when
// it owns the clipboard) and on window systems other than X11.
std::string ReadQtClipboard(const QMimeData& data) {
  // "text/plain" first: for a text set in this process Qt gives its bytes.
  for (const char* format : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"}) {
    const QString name = QString::fromLatin1(format);
    if (!data.hasFormat(name)) continue;
    const QByteArray bytes = data.data(name);
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    CutAtZero(text);
    return text;
  }
  return {};
}

template <typename TextType, typename Widen>
TextType ReadClipboard(Widen widen, const TClipboardWaiting& waiting) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return {};
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) {
    // Qt's X11 clipboard turns UTF8_STRING and STRING into a QString and
    // back into UTF-8: bytes that are no UTF-8 change, and a large text
    // takes ten times its size on the way. Its own reading is left only for
    // a display this cannot reach.
    TextType text;
    TX11ClipboardOptions options;
    options.Waiting = waiting;
    switch (ReadX11Clipboard(text, options)) {
      case TX11ClipboardRead::kRead: return text;
      case TX11ClipboardRead::kUnreadable: return {};
      case TX11ClipboardRead::kNoDisplay: break;
    }
  }
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  return data ? widen(ReadQtClipboard(*data)) : TextType();
}

}  // namespace

std::string GetClipboardText() { return GetClipboardText({}); }

std::string GetClipboardText(const TClipboardWaiting& waiting) {
  return ReadClipboard<std::string>([](std::string bytes) { return bytes; }, waiting);
}

Text GetClipboardWideText(const TClipboardWaiting& waiting) {
  return ReadClipboard<Text>([](const std::string& bytes) { return WidenText(bytes); }, waiting);
}

}  // namespace velmora
