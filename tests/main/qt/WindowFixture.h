#pragma once
// A real main window on the offscreen platform, with a recording MIDI output
// and a settings file of its own: ctest runs the tests of this binary side by
// side, and a file they shared would carry one test's values into another.

// Mouse events through the window system, so that Qt routes them to the
// topmost widget and grabs the mouse as it does for a real click.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "main/Application.h"
#include "main/qt/TfrmMain.h"
#include "support/RecordingOutput.h"
#include "support/TraceShell.h"
#include "toolz/INIToolz.h"

namespace velmora::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir_.isValid());
    SetCommandLine({u"velmora", u"/ENGLISH"});
    Application.Title = u"Velmora 1.0";
  }
  void TearDown() override { form_.reset(); }

  // This test's settings file; it does not exist until a window ends.
  std::string SettingsFile() const { return settingsDir_.filePath(QStringLiteral("velmora.INI")).toStdString(); }

  // A window over the settings file as it is now.
  void Create() {
    output_ = new midi::TRecordingOutput;
    form_ = std::make_unique<TfrmMain>(std::unique_ptr<midi::TMidiOutput>(output_), SettingsFile(), midiSettings_);
  }

  // A window on a first run, shown and focused, with nothing recorded yet.
  void Open() {
    std::filesystem::remove(SettingsFile());
    Create();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    form_->setFocus();
    output_->Messages.clear();
  }

  QWindow* Window() { return form_->windowHandle(); }

  // Plays "c d" from the clipboard and makes the request at the song's
  // first dispatch; whether the window was still open right after it.
  bool RequestDuringASong(const std::function<void()>& request) {
    QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=5 c d"));
    bool visibleAfter = false;
    std::function<void()> onceTheSongPlays = [&] {
      if (form_->Keyboard.PlayerIdle) return QTimer::singleShot(0, onceTheSongPlays);
      request();
      visibleAfter = form_->isVisible();
    };
    QTimer::singleShot(0, onceTheSongPlays);
    QTest::keyClick(Window(), Qt::Key_V, Qt::ControlModifier);
    return visibleAfter;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyPress(Window(), key, mods); }
  void Release(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyRelease(Window(), key, mods); }
  // Straight to the window's handler, for what QTest cannot fake (auto-repeat).
  void Send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods, bool autoRepeat) {
    QKeyEvent event(type, key, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(form_.get(), &event);
  }

  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (std::uint32_t m : std::exchange(output_->Messages, {})) out.push_back(DescribeMessage(m));
    return out;
  }
  // Names of the keys showing their pressed colour.
  std::vector<std::string> Lit() {
    std::vector<std::string> lit;
    for (TShape* shape : form_->Keyboard.Shapes())
      if (shape->BrushColor() != shape->IdleColor()) lit.emplace_back(shape->Name());
    return lit;
  }
  std::string OctaveText() { return form_->PanelOctave->Caption().toStdString(); }
  std::string InstrumentText() { return form_->PanelInstrument->Caption().toStdString(); }

  std::unique_ptr<TfrmMain> form_;
  midi::TRecordingOutput* output_ = nullptr;
  // The [MIDI] settings of the next window.
  midi::TMidiSettings midiSettings_;

 private:
  QTemporaryDir settingsDir_;
};

}  // namespace velmora::test
