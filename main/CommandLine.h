#pragma once
// The two options every Linux program answers without opening a window:
// --help and --version. Every other parameter is left to the language rule,
// and two more are looked at by main() beside it: --list-outputs and
// --output=VALUE.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "toolz/Toolz.h"

namespace velmora {

enum class TInfoRequest { kNone, kHelp, kVersion };

// The first of "--help" (or its short form "-h") and "--version" among the
// parameters (index 0, the executable, is not looked at); exact spelling, as
// on every Linux program.
TInfoRequest InfoRequestOf(const std::vector<Text>& arguments);

// The text printed for a request, in the language chosen by `swedish`.
std::string InfoText(TInfoRequest request, bool swedish);

// Entry hook: for --help or --version, prints the answer to `out` and gives
// the exit status (0, or 1 when the text could not be written); otherwise
// nothing. Looks at argv alone, before any window system is touched.
std::optional<int> AnswerInfoRequest(int argc, char** argv, std::FILE* out = stdout);

// Writes an answer; the exit status: 0, or 1 when it could not be written.
int WriteAnswer(const std::string& text, std::FILE* out);

// Whether "--list-outputs" is among the parameters: the outputs are listed
// instead of opening a window.
bool ListOutputsAsked(const std::vector<Text>& arguments);

// The VALUE of the first "--output=VALUE", which stands for this run in
// place of the [MIDI] Output of the settings file; none without one.
std::optional<Text> OutputOption(const std::vector<Text>& arguments);

}  // namespace velmora
