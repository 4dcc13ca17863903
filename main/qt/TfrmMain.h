#pragma once
// The main window: menu, twelve keys, two status panels. It translates the
// window system's events and hands them to the keyboard logic.

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "main/KeyCodes.h"
#include "main/Keyboard.h"
#include "main/KeysDown.h"
#include "main/Shell.h"
#include "main/qt/Controls.h"
#include "midi/MidiOutput.h"

class QAction;
class QMenu;
class QMenuBar;

namespace velmora {

class TfrmMain : public QMainWindow, private TShell {
 public:
  // Plays into `output`, which main() chose (none: silently), as the
  // [MIDI] settings say. An empty settings file name stands for the file
  // beside the executable.
  explicit TfrmMain(std::unique_ptr<midi::TMidiOutput> output, std::string settingsFile = {},
                    const midi::TMidiSettings& settings = {});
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
  // A close asked for from outside the window (a signal, the end of the
  // desktop session): the same as Quit.
  void RequestClose();
  // The window system's window is gone (destroyed by another client): the
  // same close request.
  void WindowLost();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void FormCreate();
  void FormDestroy();
  void CancelMouseCapture();
  QPoint ClientPixelAt(QPointF globalPosition) const;
  // Keys released while another window had the focus.
  void ForgetKeysLetGoElsewhere();
  // A menu of the window is open: the window's only popups are its menus.
  bool MenuOpen() const;
  void KeyReleased(QKeyEvent* event);
  // The focus went: the held keys are released where the settings ask for
  // it (TKeyboard::FocusLost), and their repeats stay silent.
  void FocusGone();
  QAction* MenuShortcutByPlace(std::uint16_t key, TShiftState shift, int qtKey) const;
  bool WindowMouseEvent(QMouseEvent* event);

  // TShell
  void SetOctaveText(const Text& text) override;
  void SetInstrumentText(const Text& text) override;
  void ProcessPendingMessages() override;
  void Sleep(std::int32_t milliseconds) override;
  std::string GetClipboardText() override;
  Text GetClipboardWideText() override;
  bool ClipboardWaiting();

  std::string settingsFile_;
  QWidget* client_;
  std::array<TShapeWidget*, 12> shapes_{};
  // The mouse is watched on the window itself: Qt routes a press made while
  // another button is held to the widget of the first press, and drops a
  // release whose press came before a modal box.
  QPointer<QWindow> watchedWindow_;
  // Buttons whose press landed on the client area: their release is ours.
  Qt::MouseButtons clientButtons_;
  // The control that got the left button's press keeps the mouse until its
  // release; other buttons capture nothing.
  QWidget* leftCapture_ = nullptr;
  // By native scan code.
  TKeysDown keysDown_;
  bool closePending_ = false;
  bool centred_ = false;
  bool ownTitleBar_ = false;
  bool iconSet_ = false;
};

}  // namespace velmora
