/*
 * Turns the settings file's MIDI values into a TMidiSettings and picks a port out of a list of
 * names. ReadMidiSettings starts from the struct's defaults and leaves them where a value is
 * absent or unusable. It passes the output text to ParseOutputChoice, which also serves the
 * command line's option and so depends on no file.
 */
#include "midi/MidiOutput.h"

#include <algorithm>
#include <cctype>

#include "toolz/INIToolz.h"
#include "toolz/Toolz.h"

namespace velmora::midi {

namespace {

std::string LowerAscii(std::string text) {
  // tolower takes an int in unsigned char's range; a plain negative char, as in UTF-8 text, would
  // be outside it.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TMidiSettings ReadMidiSettings(const std::string& settingsFile) {
  TMidiSettings settings;
  // The indexes below are positions in this list, so a name put in the middle shifts those after
  // it.
  const auto values = ReadIniStrings(
      "MIDI", {"Output", "SoundFont", "Latency", "Channel", "Velocity", "ReleaseOnFocusLoss"}, settingsFile);
  // A number as the other settings are read; none, or one out of range,
  // gives the default.
  const auto number = [&values](std::size_t index, int low, int high, int fallback) {
    if (!values[index]) return fallback;
    const int value = TextToIntDef(FromUtf8(*values[index]), fallback);
    return IsInRange(value, low, high) ? value : fallback;
  };
  if (values[0]) settings.Output = ParseOutputChoice(*values[0]);
  if (values[1] && !values[1]->empty()) settings.SoundFont = *values[1];
  // Anything but a positive whole number leaves the buffer to adapt.
  if (values[2]) settings.LatencyMs = std::max(0, TextToIntDef(FromUtf8(*values[2]), 0));
  // Channel=17 gives the default 1, not the nearest bound 16.
  settings.Channel = number(3, 1, 16, settings.Channel);
  settings.Velocity = number(4, 1, 127, settings.Velocity);
  settings.ReleaseOnFocusLoss = number(5, 0, 1, 0) == 1;
  return settings;
}

TOutputChoice ParseOutputChoice(std::string_view output) {
  constexpr std::string_view kPortPrefix = "port:";
  const std::string lower = LowerAscii(std::string(output));
  TOutputChoice choice;
  if (lower == "none") {
    choice.Kind = TOutputChoice::TKind::kNone;
  } else if (lower == "virtual") {
    choice.Kind = TOutputChoice::TKind::kVirtual;
  } else if (lower.starts_with(kPortPrefix)) {
    choice.Kind = TOutputChoice::TKind::kPort;
    // Cut from the text as written, not from lower, so "PORT:Synth" gives "Synth".
    choice.PortName = std::string(output.substr(kPortPrefix.size()));
  }
  return choice;
}

std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names, std::string_view wanted) {
  const auto exact = std::find(names.begin(), names.end(), wanted);
  if (exact != names.end()) return static_cast<std::size_t>(exact - names.begin());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].find(wanted) != std::string::npos) return i;
  return std::nullopt;
}

}  // namespace velmora::midi
