// Reads the X11 clipboard's plain text once, the way Velmora's song player
// takes it (each byte one 16-bit character), either with the program's own
// reader (ReadX11Clipboard, what Velmora does) or through QClipboard (what
// Velmora would do without it: ClipboardToolz.cpp's fallback, its lines
// copied here). Prints one line:
//
//   way=own|qt status=read|unreadable characters=N ms=T frozen_ms=F
//   hwm_before_kb=A hwm_after_kb=B peak_vm_kb=V
//
// frozen_ms is the longest stretch of the read in which the caller could
// not run (paint, take a signal): the own reader calls back about every
// 40 ms, QClipboard never. With a third argument the text, narrowed back to
// bytes, is written to that file, to be compared with what was served.
//
//   clipboard_reader_probe own|qt [OUT]

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "main/qt/X11.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name == key) {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

// ClipboardToolz.cpp's path through Qt.
std::string ReadQtClipboard(const QMimeData& data) {
  for (const char* format : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"}) {
    const QString name = QString::fromLatin1(format);
    if (!data.hasFormat(name)) continue;
    const QByteArray bytes = data.data(name);
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
  }
  return {};
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string way = argc > 1 ? argv[1] : "";
  if (way != "own" && way != "qt") {
    std::fprintf(stderr, "usage: clipboard_reader_probe own|qt [OUT]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const long before = StatusKb("VmHWM:");
  velmora::Text text;
  bool read = true;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  Clock::duration frozen{};
  if (way == "own") {
    velmora::TX11ClipboardOptions options;
    options.Waiting = [&] {
      const Clock::time_point now = Clock::now();
      frozen = std::max(frozen, now - last);
      last = now;
      return true;
    };
    read = velmora::ReadX11Clipboard(text, options) == velmora::TX11ClipboardRead::kRead;
  } else {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data != nullptr) text = velmora::WidenText(ReadQtClipboard(*data));
  }
  const Clock::time_point end = Clock::now();
  frozen = std::max(frozen, end - last);
  const long after = StatusKb("VmHWM:");
  std::printf(
      "way=%s status=%s characters=%zu ms=%.2f frozen_ms=%.1f hwm_before_kb=%ld hwm_after_kb=%ld peak_vm_kb=%ld\n",
      way.c_str(), read ? "read" : "unreadable", text.size(), Ms(end - start), Ms(frozen), before, after,
      StatusKb("VmPeak:"));
  if (argc > 2) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t c : text) bytes += static_cast<char>(c);
    std::ofstream(argv[2], std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
