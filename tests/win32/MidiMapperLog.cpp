// A stand-in for Windows' MIDI mapper driver, midimap.dll, for the tests of
// velmora.exe in Wine (which has no MIDI device here): it accepts every open
// and writes each message that winmm hands the mapper to the file named by
// VELMORA_MIDIMAP_LOG, one line each, as "<milliseconds> <what>":
//   open            midiOutOpen
//   90 30 7f        midiOutShortMsg, the bytes of the message in hex
//   close           midiOutClose
//   message N       any other call, by its MODM_ number
// The driver's own set-up calls (DRVM_INIT, DRVM_EXIT, MODM_GETNUMDEVS) are
// not written. Each line is written whole and the file closed again, so a
// process killed at any moment leaves what it sent.
//
// Wine loads it in place of its own mapper with WINEDLLOVERRIDES=midimap=n.

#include <windows.h>
#include <mmddk.h>
#include <mmsystem.h>

#include <cstdio>
#include <cwchar>

namespace {

void Log(const char* what) {
  wchar_t path[1024];
  const DWORD length = GetEnvironmentVariableW(L"VELMORA_MIDIMAP_LOG", path, 1024);
  if (length == 0 || length >= 1024) return;
  char line[96];
  const int size =
      std::snprintf(line, sizeof line, "%llu %s\n", static_cast<unsigned long long>(GetTickCount64()), what);
  if (size <= 0 || size >= static_cast<int>(sizeof line)) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

// How many bytes of a packed short message go on the wire.
int MessageLength(unsigned status) {
  if (status < 0x80) return 3;  // running status: shown whole
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;  // program change, channel pressure
  if (status < 0xF0) return 3;
  if (status == 0xF2) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

void LogShortMessage(DWORD message) {
  char text[16];
  const int length = MessageLength(message & 0xFF);
  int at = 0;
  for (int i = 0; i < length; ++i) {
    at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), i == 0 ? "%02x" : " %02x",
                        static_cast<unsigned>((message >> (8 * i)) & 0xFF));
  }
  Log(text);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE: return 1;
    case DRV_QUERYCONFIGURE: return 0;
    case DRV_INSTALL:
    case DRV_REMOVE: return DRVCNF_RESTART;
    default: return DefDriverProc(id, driver, message, param1, param2);
  }
}

extern "C" __declspec(dllexport) DWORD CALLBACK
    modMessage(UINT, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT: return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS: return 1;
    case MODM_GETDEVCAPS: {
      if (param1 == 0 || param2 < sizeof(MIDIOUTCAPSW)) return MMSYSERR_INVALPARAM;
      auto* caps = reinterpret_cast<MIDIOUTCAPSW*>(param1);
      *caps = MIDIOUTCAPSW{};
      std::wcsncpy(caps->szPname, L"Velmora test mapper", MAXPNAMELEN - 1);
      caps->wTechnology = MOD_MAPPER;
      caps->wVoices = 0;
      caps->wNotes = 0;
      caps->wChannelMask = 0xFFFF;
      return MMSYSERR_NOERROR;
    }
    case MODM_OPEN:
      if (user != 0) *reinterpret_cast<DWORD_PTR*>(user) = 0;
      Log("open");
      return MMSYSERR_NOERROR;
    case MODM_DATA: LogShortMessage(static_cast<DWORD>(param1)); return MMSYSERR_NOERROR;
    case MODM_CLOSE: Log("close"); return MMSYSERR_NOERROR;
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "message %u", message);
      Log(text);
      return MMSYSERR_NOTSUPPORTED;
    }
  }
}
