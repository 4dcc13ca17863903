#pragma once
// The main window: menu, twelve keys, two status panels. It translates the
// window system's events and hands them to the keyboard logic.

#include <QMainWindow>
#include <memory>

#include "main/qt/Controls.h"
#include "main/KeyCodes.h"
#include "main/Keyboard.h"
#include "main/Shell.h"
#include "midi/MidiOutput.h"

class QAction;
class QMenu;
class QMenuBar;

namespace velmora {

class TfrmMain : public QMainWindow, private TShell {
 public:
  // Without an output, the one chosen in the settings file is used.
  explicit TfrmMain(std::unique_ptr<midi::TMidiOutput> output = nullptr);
  ~TfrmMain() override;

  QMenuBar* mnuMain;
  QMenu* mnuMainFile;
  QAction* mnuMainFileQuit;
  QMenu* mnuMainHelp;
  QAction* mnuMainHelpAbout;

  TKeyboard Keyboard;
  TShapeWidget *ShapeC, *ShapeD, *ShapeE, *ShapeF, *ShapeG, *ShapeA, *ShapeB;
  TShapeWidget *ShapeCS, *ShapeDS, *ShapeFS, *ShapeGS, *ShapeAS;
  TPanel* PanelOctave;
  TPanel* PanelInstrument;

  QWidget* ClientArea() const { return client_; }
  // The topmost key under a point of the screen, or null.
  TShapeWidget* ShapeAt(QPointF globalPosition) const;

  void FormKeyDown(std::uint16_t& Key, TShiftState Shift);
  void FormKeyUp(std::uint16_t& Key, TShiftState Shift);
  void ShapeMouseDown(TShapeWidget* Sender);
  void ShapeMouseUp(TShapeWidget* Sender);
  void mnuMainFileQuitClick();
  void mnuMainHelpAboutClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void CancelMouseCapture();

  // TShell
  void SetOctaveText(const Text& text) override;
  void SetInstrumentText(const Text& text) override;
  void ProcessPendingMessages() override;
  void Sleep(std::int32_t milliseconds) override;
  std::string GetClipboardText() override;

  QWidget* client_;
  std::array<TShapeWidget*, 12> shapes_{};
  // The control that got the left button's press keeps the mouse until its
  // release; other buttons capture nothing.
  QWidget* leftCapture_ = nullptr;
  bool closePending_ = false;
  bool centred_ = false;
};

}  // namespace velmora
