// The X11 clipboard reader's conversation with the clipboard's owner, fed
// arbitrary replies: every answer the reader waits for (the owner's
// SelectionNotify, each slice of a property, each new value of an
// incremental transfer) is taken from the input, so an owner may refuse,
// lie about sizes and types, split atoms and slices anywhere, send without
// end or stop answering (the input runs out: the reader's deadline).
//
// Input: one byte choosing the limit of a transfer (8, 64 or 4096 bytes, or
// 1 GiB), then the answers in the order the reader asks for them:
// - to a conversion, one byte: 0 refused, anything else filled;
// - to a property read, a type byte (none, INCR, ATOM, one of the five text
//   formats, ...), a format byte (8, 16, 32 or 0), a bytes-after byte (up to
//   249 as it stands, 250-255 huge values) and a length byte, then that many
//   bytes of value;
// - to a wait for a new value, one byte: 0 the time is up.
//
// Checked against a model written from the protocol:
// - TARGETS is asked first; text formats afterwards in their order, each at
//   most once, and only those the owner named when it named any;
// - every slice is asked at the offset the bytes read so far give;
// - the text is exactly the bytes of the text transfer's slices (not the
//   INCR header, not a vanished piece) up to the first zero, and it is
//   given only once the transfer has ended or reached a zero;
// - a transfer whose bytes (counting the ones announced after a slice) pass
//   the limit ends the read as unreadable at once, and nothing is kept past
//   the limit; so does an INCR header that large;
// - the read ends: every answer takes input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "main/qt/SelectionTransfer.h"

namespace {

using namespace velmora::selection;
using velmora::fuzz::TInput;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** clipboard reader invariant broken: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

constexpr TAtom kTargets = 1, kIncr = 2, kAtomType = 4;
constexpr TAtom kTexts[] = {10, 11, 12, 13, 14};
constexpr TAtom kTypes[8] = {kNone, kIncr, kAtomType, kTexts[0], kTexts[1], kTexts[2], kTexts[3], kTexts[4]};
constexpr std::uint8_t kFormats[4] = {8, 16, 32, 0};
constexpr std::uint32_t kHugeAfter[6] = {0xFFFFFFFFu, 0x80000000u, 1u << 30, 4096, 4097, 65536};
constexpr std::uint64_t kLimits[4] = {8, 64, 4096, std::uint64_t{1} << 30};

class TSink final : public TTextSink {
 public:
  std::string Bytes;
  void Append(const char* bytes, std::size_t count) override { Bytes.append(bytes, count); }
};

// What the protocol says the reader should have done.
struct TModel {
  bool InTargets = true;
  int LastFormat = -1;         // index of the last text format asked for
  std::string TargetBytes;     // the TARGETS transfer's format-32 bytes
  std::string Text;            // the text transfer's bytes
  std::uint64_t Received = 0;  // this transfer's bytes
  std::uint64_t Property = 0;  // bytes of the property being read
  enum TTransfer { kFirst, kPlain, kIncrHeader, kChunkFirst, kChunk } Transfer = kFirst;
  bool Ended = false;  // the text transfer has ended

  bool Named(TAtom format) const {
    for (std::size_t i = 0; i + 4 <= TargetBytes.size(); i += 4) {
      TAtom atom;
      std::memcpy(&atom, TargetBytes.data() + i, 4);
      if (atom == format) return true;
    }
    return false;
  }
  bool AnyNamed() const { return TargetBytes.size() >= 4; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TInput input(data, size);
  const std::uint64_t limit = kLimits[input.Byte() % 4];
  TAtoms atoms;
  atoms.Targets = kTargets;
  atoms.Incr = kIncr;
  std::copy(std::begin(kTexts), std::end(kTexts), atoms.Text.begin());
  TSink sink;
  TSelectionRead read(atoms, sink, limit);
  TModel model;

  Check(read.Next().Step == TStep::kConvert && read.Next().Target == kTargets, "TARGETS is not asked first");
  while (read.Result() == TResult::kReading) {
    const TAction action = read.Next();
    if (input.Empty()) {
      read.GiveUp();
      Check(read.Result() == TResult::kUnreadable, "a read given up is not unreadable");
      break;
    }
    switch (action.Step) {
      case TStep::kConvert: {
        if (action.Target != kTargets) {
          const TAtom* format = std::find(std::begin(kTexts), std::end(kTexts), action.Target);
          Check(format != std::end(kTexts), "a format that is no text format is asked for");
          const int index = static_cast<int>(format - std::begin(kTexts));
          Check(index > model.LastFormat, "text formats out of order, or one asked twice");
          for (int skipped = model.LastFormat + 1; skipped < index; ++skipped)
            Check(model.AnyNamed() && !model.Named(kTexts[skipped]), "a text format on offer was passed over");
          Check(!model.AnyNamed() || model.Named(action.Target), "a text format the owner did not name is asked");
          model.LastFormat = index;
          model.InTargets = false;
          model.Text.clear();
        }
        model.Received = model.Property = 0;
        model.Transfer = TModel::kFirst;
        const bool filled = input.Byte() != 0;
        read.Converted(filled ? 77 : kNone);
        break;
      }
      case TStep::kReadProperty: {
        Check(action.Offset * std::uint64_t{4} == model.Property, "a slice asked at the wrong offset");
        const TAtom type = kTypes[input.Byte() % 8];
        const std::uint8_t format = kFormats[input.Byte() % 4];
        const std::uint8_t after = input.Byte();
        const std::uint32_t bytesAfter = after < 250 ? after : kHugeAfter[after - 250];
        const std::string_view value = input.Bytes(input.Byte());
        const auto before = model.Transfer;
        read.PropertyRead(type, format, bytesAfter, value);

        // What the answer meant.
        if (before == TModel::kFirst && type == kNone) {  // refused after all
          Check(read.Result() != TResult::kUnreadable, "a refusal made the clipboard unreadable");
          break;
        }
        if (before == TModel::kChunkFirst && type == kNone) {
          Check(read.Next().Step == TStep::kAwaitNewValue, "a vanished piece was not passed over");
          break;
        }
        if (before == TModel::kChunkFirst && value.empty() && bytesAfter == 0) {
          model.Ended = !model.InTargets;
          break;
        }
        if (before == TModel::kFirst) model.Transfer = type == kIncr ? TModel::kIncrHeader : TModel::kPlain;
        if (before == TModel::kChunkFirst) model.Transfer = TModel::kChunk;
        // The INCR header is no part of the text, but is held to the limit on
        // its own.
        const bool header = model.Transfer == TModel::kIncrHeader;
        if ((header ? model.Property : model.Received) + value.size() + bytesAfter > limit) {
          Check(read.Result() == TResult::kUnreadable, "a transfer past the limit went on");
          break;
        }
        if (!header) model.Received += value.size();
        model.Property += value.size();
        if (!header) {
          if (model.InTargets && format == 32) model.TargetBytes.append(value);
          if (!model.InTargets) model.Text.append(value);
        }
        if (!model.InTargets && model.Text.find('\0') != std::string::npos) {
          Check(read.Result() == TResult::kText, "the text went on past a zero byte");
          model.Ended = true;
          break;
        }
        if (bytesAfter > 0) {
          if (value.empty() || value.size() % 4 != 0 || model.Property / 4 > 0xFFFFFFFFu) {
            Check(read.Result() == TResult::kUnreadable, "a slice that breaks the protocol was taken");
          }
          break;
        }
        model.Property = 0;
        if (model.Transfer == TModel::kPlain) {
          model.Ended = !model.InTargets;
        } else {
          model.Transfer = TModel::kChunkFirst;
        }
        break;
      }
      case TStep::kAwaitNewValue:
        model.Property = 0;
        model.Transfer = TModel::kChunkFirst;
        if (input.Byte() == 0) {
          read.GiveUp();
        } else {
          read.NewValue();
        }
        break;
      case TStep::kFinished: Fail("finished while still reading");
    }
    Check(sink.Bytes.size() <= limit, "more kept than the limit allows");
    Check(model.Text.compare(0, sink.Bytes.size(), sink.Bytes) == 0, "the text is not the bytes the owner sent");
  }

  switch (read.Result()) {
    case TResult::kText: {
      Check(model.Ended, "a text given before its transfer ended");
      const std::string expected = model.Text.substr(0, model.Text.find('\0'));
      Check(sink.Bytes == expected, "the text is not the transfer's bytes up to the first zero");
      break;
    }
    case TResult::kNoText:
      Check(sink.Bytes.empty(), "no text, yet bytes were kept");
      for (int i = model.LastFormat + 1; i < static_cast<int>(std::size(kTexts)); ++i)
        Check(model.AnyNamed() && !model.Named(kTexts[i]), "no text while a format on offer was never asked");
      break;
    case TResult::kUnreadable:
    case TResult::kReading: break;
  }
  Check(read.Result() != TResult::kReading, "the read did not end");
  return 0;
}
