#pragma once
// Taking the clipboard's text from its owner on X11, one answer at a time:
// which formats to ask for, how a property is read in slices, how an
// incremental transfer (INCR) goes on and how it ends. Nothing here talks to
// the server: the reader does what Next() asks and hands the answer back,
// so any sequence of answers, however an owner lies, can be tried without
// one. Time is the reader's business: it calls GiveUp when it runs out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::selection {

using TAtom = std::uint32_t;
inline constexpr TAtom kNone = 0;

// The formats that count as plain text, in the order they are asked for:
// UTF-8 first, as most owners offer it.
inline constexpr std::array<const char*, 5> kTextFormats = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                                            "text/plain"};

// The atoms of the names above as the server numbers them.
struct TAtoms {
  TAtom Targets = kNone;
  TAtom Incr = kNone;
  std::array<TAtom, kTextFormats.size()> Text{};
};

// Where the text's bytes go as they arrive, never past the first zero byte.
class TTextSink {
 public:
  virtual void Append(const char* bytes, std::size_t count) = 0;

 protected:
  ~TTextSink() = default;
};

enum class TStep {
  kConvert,        // ask the owner for the selection in format Target
  kReadProperty,   // read the property from Offset (32-bit units), at most kSliceLongs, deleting it with its last slice
  kAwaitNewValue,  // wait until the owner gives the property a new value
  kFinished,       // see Result()
};

struct TAction {
  TStep Step = TStep::kConvert;
  TAtom Target = kNone;
  std::uint32_t Offset = 0;
};

enum class TResult {
  kReading,
  kText,        // the sink holds the text (perhaps empty)
  kNoText,      // the owner offers no plain text
  kUnreadable,  // given up: the clipboard counts as one that cannot be opened
};

class TSelectionRead {
 public:
  // 1 MiB a reply: few round trips, and a small copy beside the text.
  static constexpr std::uint32_t kSliceLongs = 256 * 1024;

  // limit: the most bytes one transfer may bring; past it the clipboard is
  // unreadable. An owner's announced size is never trusted for anything.
  TSelectionRead(const TAtoms& atoms, TTextSink& sink, std::uint64_t limit);

  const TAction& Next() const { return action_; }
  TResult Result() const { return result_; }

  // The answer to Convert: the property the owner filled, kNone if it
  // refused.
  void Converted(TAtom property);
  // The answer to ReadProperty: the slice's type, format, the bytes left
  // after it and its bytes. A property that does not exist has type kNone.
  void PropertyRead(TAtom type, std::uint8_t format, std::uint32_t bytesAfter, std::string_view value);
  // The answer to AwaitNewValue.
  void NewValue();
  // Time is up, the server is gone, or the user no longer waits.
  void GiveUp();

 private:
  enum class TPhase { kTargets, kText };
  enum class TTransfer { kFirst, kPlain, kIncrStart, kIncrChunkFirst, kIncrChunk };

  void AskForNextFormat();
  void Fail();
  void ReadSlice(std::uint32_t offset);
  void Take(std::string_view value);
  void TakeTargets(std::string_view value);
  void TransferDone();

  const TAtoms atoms_;
  TTextSink& sink_;
  const std::uint64_t limit_;
  TAction action_;
  TResult result_ = TResult::kReading;
  TPhase phase_ = TPhase::kTargets;
  TTransfer transfer_ = TTransfer::kFirst;
  std::uint64_t received_ = 0;  // this transfer's bytes so far
  // TARGETS: which text formats the owner named, and any atom's first bytes
  // left over from the last piece.
  bool targetsNamed_ = false;
  std::array<bool, kTextFormats.size()> offered_{};
  std::array<char, 4> carry_{};
  std::size_t carried_ = 0;
  std::size_t format_ = 0;  // the next text format to ask for
};

}  // namespace velmora::selection
