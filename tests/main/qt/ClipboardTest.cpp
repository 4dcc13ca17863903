// The clipboard's plain text, in whichever text format its owner offers, as
// the bytes the owner gave; nothing from formats that are no text.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "main/qt/ClipboardToolz.h"

namespace velmora::test {
namespace {

// One clipboard content and the text expected from it; an empty Text means that nothing offered
// counts as plain text.
struct TFormatCase {
  const char* Name;
  std::vector<std::pair<const char*, QByteArray>> Formats;  // what the owner offers
  std::string Text;
};

TEST(ClipboardTest, TextInEveryTextFormatAndNothingElse) {
  // The last two bytes are not valid UTF-8, so they survive only if the text is passed on as bytes
  // and never decoded.
  const QByteArray song("$-MIDI-$ C d \x80\xff", 15);
  // Where a length is given, it counts the bytes exactly: the 12 in the zero-byte case keeps the
  // zero and the D behind it, so the cut at "$-MIDI-$ C" has to come from the reading.
  const std::vector<TFormatCase> cases = {
      {"text/plain", {{"text/plain", song}}, song.toStdString()},
      {"text/plain;charset=utf-8 alone", {{"text/plain;charset=utf-8", song}}, song.toStdString()},
      {"UTF8_STRING", {{"UTF8_STRING", song}}, song.toStdString()},
      {"STRING", {{"STRING", song}}, song.toStdString()},
      {"TEXT", {{"TEXT", song}}, song.toStdString()},
      {"plain text beside an image",
       {{"image/png", QByteArray("\x89PNG", 4)}, {"text/plain;charset=utf-8", song}},
       song.toStdString()},
      {"bytes up to the first zero", {{"text/plain;charset=utf-8", QByteArray("$-MIDI-$ C\0D", 12)}}, "$-MIDI-$ C"},
      {"a list of files is no text", {{"text/uri-list", QByteArray("file:///tmp/$-MIDI-$ C\r\n")}}, ""},
      {"an image is no text", {{"image/png", QByteArray("\x89PNG", 4)}}, ""},
      {"HTML is no plain text", {{"text/html", QByteArray("$-MIDI-$ C")}}, ""},
      {"nothing", {}, ""},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The clipboard takes ownership in setMimeData(), so each case needs a new object and must not
    // delete it.
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : c.Formats) data->setData(QString::fromLatin1(format), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(GetClipboardText(), c.Text);
    EXPECT_EQ(GetClipboardWideText(), WidenText(c.Text));
  }
}

}  // namespace
}  // namespace velmora::test
