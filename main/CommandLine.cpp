/*
 * Turns the argument list into early answers and option values. AnswerInfoRequest converts argv to
 * Text, lets InfoRequestOf look for a help or version request, passes the arguments on with
 * SetCommandLine, and sends the text from InfoText through WriteAnswer, whose result becomes the
 * exit status. ListOutputsAsked and OutputOption are separate scans over a list of the same shape,
 * with the executable at index 0. The functions here keep no state of their own.
 */
#include "main/CommandLine.h"

#include "generated/Version.h"

namespace velmora {

// Scans left to right and returns at the first match, so "--version --help" gives kVersion. An
// empty list is fine: the loop starts at 1, does not run, and the result is kNone.
TInfoRequest InfoRequestOf(const std::vector<Text>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == u"--help" || arguments[i] == u"-h") return TInfoRequest::kHelp;
    if (arguments[i] == u"--version") return TInfoRequest::kVersion;
  }
  return TInfoRequest::kNone;
}

std::string InfoText(TInfoRequest request, bool swedish) {
  switch (request) {
    case TInfoRequest::kNone: return {};
    // The pieces are joined at compile time, so VELMORA_VERSION has to be a string literal.
    case TInfoRequest::kVersion: return "Velmora " VELMORA_VERSION "\n";
    // Leaves the switch for the long texts below; past this point the request can be taken as
    // help.
    case TInfoRequest::kHelp: break;
  }
  if (swedish) {
    // Each escape takes exactly four hex digits, so a letter that follows directly, such as the e
    // after the last escape in the word for "previous", is not swallowed by it. The options, keys
    // and ranges named here also stand in the English text below; a change to one belongs in both.
    return "Anv\u00e4ndning: velmora [/SWEDISH | /ENGLISH]\n"
           "       velmora --help | --version | --list-outputs\n"
           "\n"
           "Ett MIDI-klaviatur p\u00e5 en oktav: spela med bokstavstangenterna eller musen.\n"
           "\n"
           "  /SWEDISH, /ENGLISH   svenska eller engelska texter (utan v\u00e4xel: svenska\n"
           "                       n\u00e4r spr\u00e5kinst\u00e4llningen \u00e4r sv_SE)\n"
           "  --output=UTG\u00c5NG      spela till UTG\u00c5NG denna g\u00e5ng, som Output= i [MIDI]\n"
           "                       nedan; t.ex. --output=port:FLUID\n"
           "  --list-outputs       visa vart tonerna kan g\u00e5 och avsluta, en per rad: raden\n"
           "                       i [MIDI] som v\u00e4ljer den (Output=port:NAMN, ...)\n"
           "  -h, --help           visa denna hj\u00e4lp och avsluta\n"
           "  --version            visa versionen och avsluta\n"
           "\n"
           "Tangenter:\n"
           "  C D E F G A B          de vita tangenterna\n"
           "  Skift + C D F G A      de svarta tangenterna C# D# F# G# A#\n"
           "  + / -                  oktav upp / ned\n"
           "  Page Down / Page Up    n\u00e4sta / f\u00f6reg\u00e5ende instrument\n"
           "  Ctrl+V, Skift+Insert   spela melodin i urklipp; Esc stoppar den\n"
           "  Ctrl+Q                 avsluta;  F1  om Velmora\n"
           "\n"
           "Oktav och instrument sparas vid Ctrl+Q, st\u00e4ngningsknappen, SIGTERM, SIGHUP,\n"
           "SIGINT och n\u00e4r skrivbordssessionen slutar; en melodi som spelas spelas klart\n"
           "f\u00f6rst. En kopia i mappen den installerades i sparar dem i\n"
           "$XDG_CONFIG_HOME/velmora/velmora.INI (~/.config/velmora/velmora.INI), vem som\n"
           "\u00e4n k\u00f6r den; en kopia som k\u00f6rs fr\u00e5n n\u00e5gon annan plats sparar dem bredvid\n"
           "sig, i en fil med programfilens namn och fil\u00e4ndelsen .INI (i anv\u00e4ndarens\n"
           "fil n\u00e4r den mappen inte g\u00e5r att skriva i). Avsnittet [MIDI] i samma fil:\n"
           "Output=synth|virtual|port:NAMN|none, SoundFont=FIL, Latency=MS (ljudbufferten\n"
           "i millisekunder), Channel=1..16, Velocity=1..127 och ReleaseOnFocusLoss=1\n"
           "(sl\u00e4pp nedtryckta tangenter n\u00e4r f\u00f6nstret tappar fokus).\n"
           "Se man velmora.\n";
  }
  return "Usage: velmora [/SWEDISH | /ENGLISH]\n"
         "       velmora --help | --version | --list-outputs\n"
         "\n"
         "A one-octave MIDI keyboard: play with the letter keys or the mouse.\n"
         "\n"
         "  /SWEDISH, /ENGLISH   Swedish or English texts (without a switch: Swedish\n"
         "                       when the locale is sv_SE)\n"
         "  --output=OUTPUT      play into OUTPUT for this run, as Output= of [MIDI]\n"
         "                       below; e.g. --output=port:FLUID\n"
         "  --list-outputs       list where the notes can go and exit, one a line: the\n"
         "                       [MIDI] line that chooses it (Output=port:NAME, ...)\n"
         "  -h, --help           show this help and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "Keys:\n"
         "  C D E F G A B          the white keys\n"
         "  Shift + C D F G A      the black keys C# D# F# G# A#\n"
         "  + / -                  octave up / down\n"
         "  Page Down / Page Up    next / previous instrument\n"
         "  Ctrl+V, Shift+Insert   play the song on the clipboard; Esc stops it\n"
         "  Ctrl+Q                 quit;  F1  about Velmora\n"
         "\n"
         "The octave and the instrument are saved at Ctrl+Q, the close button, SIGTERM,\n"
         "SIGHUP, SIGINT and the end of the desktop session; a playing song finishes\n"
         "first. A copy in the folder it was installed to keeps them in\n"
         "$XDG_CONFIG_HOME/velmora/velmora.INI (~/.config/velmora/velmora.INI),\n"
         "whoever runs it; a copy run from anywhere else, beside itself in a file named\n"
         "like the executable with the extension .INI (in the user's file where that\n"
         "folder cannot be written). Its [MIDI] section:\n"
         "Output=synth|virtual|port:NAME|none, SoundFont=FILE, Latency=MS (the sound\n"
         "buffer in milliseconds), Channel=1..16, Velocity=1..127 and\n"
         "ReleaseOnFocusLoss=1 (let go of held keys as the window loses the focus).\n"
         "See man velmora.\n";
}

std::optional<int> AnswerInfoRequest(int argc, char** argv, std::FILE* out) {
  std::vector<Text> arguments;
  // Copies argv[0] too, because InfoRequestOf skips index 0: without it the first real option
  // would be missed. A null entry becomes an empty text, which matches no option.
  for (int i = 0; i < argc; ++i) arguments.push_back(FromUtf8(argv[i] ? argv[i] : ""));
  const TInfoRequest request = InfoRequestOf(arguments);
  // Returns before SetCommandLine, so without a request this function prints nothing and leaves
  // the stored command line alone.
  if (request == TInfoRequest::kNone) return std::nullopt;
  // The language rule reads the command line: give it this one.
  SetCommandLine(std::move(arguments));
  return WriteAnswer(InfoText(request, IsSwedish()), out);
}

int WriteAnswer(const std::string& text, std::FILE* out) {
  // With an item size of 1 fwrite counts bytes, so a short write shows as a smaller number. An
  // empty text gives 0 == 0 and counts as written.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // A full disk or a closed pipe must not pass for success.
  const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
  // The write may have done no more than fill the stream's buffer, so the flush has to succeed as
  // well. The stream's error flag stays set until it is cleared, so an earlier failed write to the
  // same stream also gives 1.
  return written && flushed ? 0 : 1;
}

// Compares the whole argument: "--list-outputs=1" does not count.
bool ListOutputsAsked(const std::vector<Text>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == u"--list-outputs") return true;
  return false;
}

// Cuts the nine characters of the prefix off the first match: "--output=port:FLUID" gives
// "port:FLUID". A bare "--output=" gives an empty text, which differs from no option at all, while
// "--output" without the equals sign is not matched.
std::optional<Text> OutputOption(const std::vector<Text>& arguments) {
  constexpr TextView kPrefix = u"--output=";
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i].starts_with(kPrefix)) return arguments[i].substr(kPrefix.size());
  return std::nullopt;
}

}  // namespace velmora
