// The X11 clipboard reader's side of the wire, fed a scripted X server: the
// events that arrive (the owner's answers, answers to other questions,
// property changes of other windows and atoms, deletions, anything else),
// the property replies, how long each wait lasts, when the connection
// breaks and what the caller says each time it is asked whether it still
// waits. The clock is the script's, so deadlines are reached at once.
//
// Input: an options byte (deadline 0, 50, 150 or 2000 ms; the limit of a
// transfer 8, 64 or 4096 bytes or 1 GiB; whether the caller is asked; the
// size of the byte blocks), a server byte (no server; no answer to the
// atoms; none to the owner; no owner; an owner), then the script, taken
// call by call:
// - each look for an event, one byte: nothing there, the answer to the
//   question asked, filled or refused, an answer for another window or
//   another format, a property's new value or its deletion, of this
//   property or another, another event, or the connection breaking; the
//   high bits say how many milliseconds went by before it came;
// - each property read: none (no reply), or type, format, bytes-after and
//   length bytes and that many bytes of value (type none: an empty value);
// - each wait: 0 lasts as long as asked, n comes back after n % (asked+1) ms;
// - each time the caller is asked: 0 gives the read up.
//
// Checked, against the protocol and the promises of SelectionReader.h:
// - nothing is asked of the server once the deadline has passed, and at
//   most one more event is taken;
// - no wait outlasts the deadline or the caller's next turn (after the
//   first 100 ms, every 40 ms), and the caller is never asked sooner;
// - a property is read only once the owner has answered the question
//   asked (an answer to another one does not count), and a new piece of an
//   incremental transfer only once its new value has been announced; every
//   request is made with the reader's own window, selection and property;
// - slices are asked at the offsets the replies give;
// - the text is the bytes of the last transfer (not TARGETS, not the INCR
//   header) up to the first zero, and the same, byte for character, when
//   read as wide text; nothing on any failure.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "fuzz/FuzzInput.h"
#include "main/qt/SelectionReader.h"

namespace {

using namespace velmora::selection;
using std::chrono::milliseconds;
using velmora::Text;
using velmora::TX11ClipboardOptions;
using velmora::TX11ClipboardRead;
using velmora::fuzz::TInput;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** clipboard transport invariant broken: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

constexpr milliseconds kDeadlines[4] = {milliseconds(0), milliseconds(50), milliseconds(150), milliseconds(2000)};
constexpr std::uint64_t kLimits[4] = {8, 64, 4096, std::uint64_t{1} << 30};
constexpr std::size_t kBlocks[2] = {3, 4096};
constexpr std::uint32_t kHugeAfter[6] = {0xFFFFFFFFu, 0x80000000u, 1u << 30, 4096, 4097, 65536};
constexpr std::uint8_t kFormats[4] = {8, 16, 32, 0};
constexpr TWindow kOurs = 0x200001, kOwner = 0x400001, kStranger = 0x600001;
constexpr milliseconds kMoment(100), kWaitingEvery(40);
// Far more than any input can ask for: past it the read does not end.
constexpr int kMostCalls = 1000000;

class TScriptedServer final : public TX11Server {
 public:
  TScriptedServer(TInput& input, std::uint8_t scenario, const TX11ClipboardOptions& options)
      : input_(input), scenario_(scenario % 5), options_(options) {}

  // What the checks after the read need.
  std::string Expected() const {
    if (question_ == kNone || question_ == atoms_[1]) return {};
    return transfer_.substr(0, transfer_.find('\0'));
  }
  bool Connected() const { return scenario_ != 0; }

  bool Connect() override {
    Call();
    return scenario_ != 0;
  }

  void InternAtoms(const char* const* names, std::size_t count, TAtom* atoms) override {
    Call();
    Check(count == std::size(atoms_), "not all names asked in one round trip");
    for (std::size_t i = 0; i < count; ++i) {
      // CLIPBOARD, TARGETS, INCR, the reader's property, the text formats.
      atoms_[i] = scenario_ == 1 && i == 0 ? kNone : static_cast<TAtom>(100 + i);
      atoms[i] = atoms_[i];
      Check(names[i] != nullptr, "a name missing");
    }
  }

  std::optional<TWindow> SelectionOwner(TAtom selection) override {
    Call();
    Check(selection == atoms_[0], "the owner of another selection asked for");
    if (scenario_ == 2) return std::nullopt;
    return scenario_ == 3 ? 0 : kOwner;
  }

  TWindow CreateWindow() override {
    Call();
    return kOurs;
  }

  void ConvertSelection(TWindow requestor, TAtom selection, TAtom target, TAtom property) override {
    Request();
    Check(requestor == kOurs && selection == atoms_[0] && property == atoms_[3],
          "a conversion asked with another window, selection or property");
    Check(!awaitingAnswer_, "a format asked before the owner answered the last question");
    previous_ = question_;
    question_ = target;
    awaitingAnswer_ = true;
    awaitingNewValue_ = false;
    transfer_.clear();
    header_ = false;
    firstReply_ = true;
    nextOffset_ = 0;
  }

  std::optional<TPropertySlice> GetProperty(TWindow window, TAtom property, std::uint32_t offset,
                                            std::uint32_t longs) override {
    Request();
    Check(window == kOurs && property == atoms_[3], "another window's or another property read");
    Check(!awaitingAnswer_, "a property read before the owner answered the question asked");
    Check(!awaitingNewValue_, "a piece read before the owner announced its new value");
    Check(offset == nextOffset_, "a slice asked at the wrong offset");
    Check(longs == TSelectionRead::kSliceLongs, "a slice of another size asked");
    if (input_.Byte() == 0) return std::nullopt;
    TPropertySlice slice;
    const std::uint8_t type = input_.Byte() % 5;
    // None, INCR, ATOM, or one of the first two text formats.
    slice.Type = type == 0 ? kNone : type == 1 ? atoms_[2] : type == 2 ? 4 : atoms_[3 + type - 2];
    slice.Format = kFormats[input_.Byte() % 4];
    const std::uint8_t after = input_.Byte();
    slice.BytesAfter = after < 250 ? after : kHugeAfter[after - 250];
    slice.Value = input_.Bytes(input_.Byte());
    if (slice.Type == kNone) slice = {};  // as a server says that no such property exists
    if (firstReply_) header_ = slice.Type == atoms_[2];
    firstReply_ = false;
    if (!header_) transfer_.append(slice.Value);
    if (slice.BytesAfter > 0) {
      nextOffset_ = offset + static_cast<std::uint32_t>(slice.Value.size() / 4);
    } else {
      // Deleted with its last slice: a next piece comes as a new value.
      nextOffset_ = 0;
      header_ = false;
      awaitingNewValue_ = true;
    }
    return slice;
  }

  std::optional<TEvent> PollEvent() override {
    Call();
    if (now_ >= Deadline()) ++eventsPastDeadline_;
    const std::uint8_t b = input_.Byte();
    if (b == 0xFF) broken_ = true;
    if (b % 8 == 0 || broken_) return std::nullopt;
    now_ += milliseconds((b >> 3) & 7);
    // Taken, or not, by the time the reader looks again; counted here.
    Check(eventsPastDeadline_ <= 1, "events taken on and on after the deadline");
    const bool variant = (b & 0x40) != 0;
    TEvent event;
    switch (b % 8) {
      case 1:
      case 2:
        event = {TEvent::kSelectionNotify, kOurs, atoms_[0], question_, b % 8 == 1 ? atoms_[3] : kNone, false};
        awaitingAnswer_ = false;
        break;
      case 3:  // for another window, or of another selection
        event = {TEvent::kSelectionNotify,
                 variant ? kStranger : kOurs,
                 variant ? atoms_[0] : 1,
                 question_,
                 atoms_[3],
                 false};
        break;
      case 4:  // for another format: the one asked before (late), or one never asked
        event = {TEvent::kSelectionNotify, kOurs, atoms_[0], variant ? previous_ : TAtom{99}, atoms_[3], false};
        break;
      case 5:
        event = {TEvent::kPropertyNotify, kOurs, kNone, kNone, atoms_[3], true};
        awaitingNewValue_ = false;
        break;
      case 6:  // a deletion of ours, or a new value of another window's property
        event = {TEvent::kPropertyNotify, variant ? kStranger : kOurs, kNone, kNone, atoms_[3], variant};
        break;
      default: event = {TEvent::kOther, kOurs, atoms_[0], question_, atoms_[3], true}; break;
    }
    return event;
  }

  bool Broken() override {
    Call();
    return broken_;
  }

  void Wait(int ms) override {
    Call();
    Check(ms >= 0 && ms <= 1000, "a wait out of range");
    const TClock::time_point due = std::min(Deadline(), options_.Waiting ? NextWaitingTurn() : Deadline());
    Check(ms == 0 || now_ + milliseconds(ms) <= due + milliseconds(1),
          "a wait that outlasts the deadline or the caller's turn");
    const std::uint8_t early = input_.Byte();
    now_ += milliseconds(early == 0 ? ms : early % (ms + 1));
  }

  TClock::time_point Now() override {
    Call();
    if (!started_) {
      started_ = true;
      start_ = lastWaiting_ = now_;
    }
    return now_;
  }

  // The caller's answer, when the reader asks whether it still waits.
  bool Waiting() {
    Call();
    Check(now_ >= start_ + kMoment, "the caller asked within the first moment");
    Check(!askedYet_ || now_ >= lastWaiting_ + kWaitingEvery, "the caller asked too often");
    askedYet_ = true;
    lastWaiting_ = now_;
    return input_.Byte() != 0;
  }

 private:
  void Call() { Check(++calls_ < kMostCalls, "the read does not end"); }
  void Request() {
    Call();
    Check(now_ < Deadline(), "a request made after the deadline");
  }
  TClock::time_point Deadline() const { return start_ + options_.Deadline; }
  TClock::time_point NextWaitingTurn() const {
    return std::max(start_ + kMoment, askedYet_ ? lastWaiting_ + kWaitingEvery : start_ + kMoment);
  }

  TInput& input_;
  const std::uint8_t scenario_;
  const TX11ClipboardOptions& options_;
  TAtom atoms_[4 + kTextFormats.size()] = {};
  TClock::time_point now_ = TClock::time_point(std::chrono::hours(1));
  TClock::time_point start_ = now_;
  TClock::time_point lastWaiting_ = now_;
  bool started_ = false;
  bool askedYet_ = false;
  bool broken_ = false;
  int calls_ = 0;
  int eventsPastDeadline_ = 0;
  // The question asked last and what the protocol lets the reader do next.
  TAtom question_ = kNone;
  TAtom previous_ = kNone;
  bool awaitingAnswer_ = false;
  bool awaitingNewValue_ = false;
  bool firstReply_ = true;
  bool header_ = false;
  std::uint32_t nextOffset_ = 0;
  std::string transfer_;  // the bytes of the last transfer, as the owner sent them
};

// One read from the input's script, narrow or wide; the text as bytes.
template <typename TextType>
std::string ReadOnce(const std::uint8_t* data, std::size_t size, TX11ClipboardRead& result) {
  TInput input(data, size);
  const std::uint8_t choice = input.Byte();
  TX11ClipboardOptions options;
  options.Deadline = kDeadlines[choice & 3];
  options.Limit = kLimits[(choice >> 2) & 3];
  TScriptedServer server(input, input.Byte(), options);
  if ((choice & 0x10) != 0) options.Waiting = [&server] { return server.Waiting(); };
  TextType text(3, 'x');  // whatever it held before goes
  result = ReadSelection(server, options, text, kBlocks[(choice >> 5) & 1]);
  std::string bytes;
  for (const auto c : text) {
    const auto code = static_cast<std::make_unsigned_t<typename TextType::value_type>>(c);
    Check(code <= 0xFF, "a character that is no byte");
    bytes += static_cast<char>(code);
  }
  Check(server.Connected() || result == TX11ClipboardRead::kNoDisplay, "no server, yet no 'no display'");
  if (result == TX11ClipboardRead::kRead) {
    Check(bytes == server.Expected(), "the text is not the last transfer's bytes up to the first zero");
  } else {
    Check(bytes.empty(), "text kept from a read that failed");
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TX11ClipboardRead narrowResult{}, wideResult{};
  const std::string narrow = ReadOnce<std::string>(data, size, narrowResult);
  const std::string wide = ReadOnce<Text>(data, size, wideResult);
  Check(narrowResult == wideResult && narrow == wide, "the wide text is not the bytes widened");
  return 0;
}
