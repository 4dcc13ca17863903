#pragma once
// The main window on Windows: menu, twelve keys, two status panels, drawn
// with GDI. It hands the platform's events to the keyboard logic, as the Qt
// window does elsewhere.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "main/KeyCodes.h"
#include "main/Keyboard.h"
#include "main/KeysDown.h"
#include "main/Shell.h"
#include "main/win32/Controls.h"
#include "midi/MidiOutput.h"
#include "toolz/win32/Win32.h"

namespace velmora {

class TfrmMain : private TShell {
 public:
  // Plays into `output`, which main() chose (none: silently), as the
  // [MIDI] settings say. An empty settings file name stands for the file
  // beside the executable.
  explicit TfrmMain(HINSTANCE instance, std::unique_ptr<midi::TMidiOutput> output, std::string settingsFile = {},
                    const midi::TMidiSettings& settings = {});
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  HWND Handle = nullptr;
  HMENU mnuMain = nullptr;
  HMENU mnuMainFile = nullptr;
  HMENU mnuMainHelp = nullptr;
  HACCEL Shortcuts = nullptr;

  TKeyboard Keyboard;
  std::array<TShapeWindow, 12> Shapes{};  // in creation order, bottom to top
  HWND PanelOctave = nullptr;
  HWND PanelInstrument = nullptr;

  void Show(int showCommand);

  void FormKeyDown(std::uint16_t& Key, TShiftState Shift);
  void FormKeyUp(std::uint16_t& Key, TShiftState Shift);
  void ShapeMouseDown(TShapeWindow& Sender);
  void ShapeMouseUp(TShapeWindow& Sender);
  void mnuMainFileQuitClick();
  void mnuMainHelpAboutClick();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void FormCreate();
  // Once: at the end of the session, or when the window goes.
  void FormDestroy();
  void EndSession();
  // Places the keys and panels and sizes the client area for a resolution,
  // with a font for it.
  void LayOut(int dpi);
  void FitClientArea();
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void KeyUp(WPARAM wParam, LPARAM lParam);
  // The menu loop keeps every key message from the window; its key-ups are
  // handed over while it runs.
  static LRESULT CALLBACK MenuLoopFilter(int code, WPARAM wParam, LPARAM lParam);
  // The focus went, or a menu took the keyboard: the held keys are released
  // where the settings ask for it (TKeyboard::FocusLost), and their repeats
  // stay silent.
  void FocusGone();

  // TShell
  void SetOctaveText(const Text& text) override;
  void SetInstrumentText(const Text& text) override;
  void ProcessPendingMessages() override;
  void Sleep(std::int32_t milliseconds) override;
  std::string GetClipboardText() override;

  std::string settingsFile_;
  bool stopped_ = false;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  UINT taskbarCreated_ = 0;
  TKeysDown keysDown_;  // by scan code
  HHOOK menuLoopFilter_ = nullptr;
};

// The shift state of a key message as the key handlers see it: Shift and
// Ctrl as they are now, Alt as the message says.
TShiftState KeyShiftState(LPARAM keyData);

// A rectangle of the layout at 96 dots per inch, at another resolution. Its
// edges are scaled rather than its size, so that neighbours keep meeting
// where they meet at 96.
RECT ScaledBounds(int left, int top, int width, int height, int dpi);

}  // namespace velmora
