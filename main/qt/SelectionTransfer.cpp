#include "main/qt/SelectionTransfer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmora::selection {

TSelectionRead::TSelectionRead(const TAtoms& atoms, TTextSink& sink, std::uint64_t limit)
    : atoms_(atoms), sink_(sink), limit_(limit) {
  // The formats on offer first; an owner that does not tell is asked for
  // each text format in turn.
  action_ = {TStep::kConvert, atoms_.Targets, 0};
}

void TSelectionRead::Converted(TAtom property) {
  if (action_.Step != TStep::kConvert) return;
  if (property == kNone) {
    AskForNextFormat();
    return;
  }
  transfer_ = TTransfer::kFirst;
  received_ = 0;
  ReadSlice(0);
}

void TSelectionRead::NewValue() {
  if (action_.Step != TStep::kAwaitNewValue) return;
  transfer_ = TTransfer::kIncrChunkFirst;
  ReadSlice(0);
}

void TSelectionRead::GiveUp() { Fail(); }

void TSelectionRead::PropertyRead(TAtom type, std::uint8_t format, std::uint32_t bytesAfter, std::string_view value) {
  if (action_.Step != TStep::kReadProperty) return;
  if (transfer_ == TTransfer::kFirst) {
    if (type == kNone) {  // the owner named a property it never set: a refusal
      AskForNextFormat();
      return;
    }
    transfer_ = type == atoms_.Incr ? TTransfer::kIncrStart : TTransfer::kPlain;
  } else if (transfer_ == TTransfer::kIncrChunkFirst) {
    if (type == kNone) {  // gone already: not a piece of ours
      action_ = {TStep::kAwaitNewValue, kNone, 0};
      return;
    }
    if (value.empty() && bytesAfter == 0) {  // the empty piece ends it
      TransferDone();
      return;
    }
    transfer_ = TTransfer::kIncrChunk;
  }

  // Counted before anything is kept: a transfer that would pass the limit
  // stops here, whatever the owner announced. The value of INCR itself is a
  // lower bound of the size, not a part of the text: nothing to keep.
  const bool header = transfer_ == TTransfer::kIncrStart;
  if ((header ? std::uint64_t{action_.Offset} * 4 : received_) + value.size() + bytesAfter > limit_) {
    Fail();
    return;
  }
  if (!header) {
    received_ += value.size();
    if (phase_ == TPhase::kTargets) {
      if (format == 32) TakeTargets(value);
    } else if (const void* zero = value.empty() ? nullptr : std::memchr(value.data(), 0, value.size())) {
      // The text ends at its first zero byte; the rest is not wanted.
      sink_.Append(value.data(), static_cast<std::size_t>(static_cast<const char*>(zero) - value.data()));
      result_ = TResult::kText;
      action_ = {TStep::kFinished, kNone, 0};
      return;
    } else {
      sink_.Append(value.data(), value.size());
    }
  }

  if (bytesAfter > 0) {
    // The server hands out whole 32-bit units until the last slice.
    const std::uint64_t next = std::uint64_t{action_.Offset} + value.size() / 4;
    if (value.empty() || value.size() % 4 != 0 || next > std::numeric_limits<std::uint32_t>::max()) {
      Fail();
      return;
    }
    ReadSlice(static_cast<std::uint32_t>(next));
    return;
  }
  // The last slice deleted the property.
  if (transfer_ == TTransfer::kPlain) {
    TransferDone();
  } else {
    action_ = {TStep::kAwaitNewValue, kNone, 0};
  }
}

void TSelectionRead::ReadSlice(std::uint32_t offset) { action_ = {TStep::kReadProperty, kNone, offset}; }

void TSelectionRead::TakeTargets(std::string_view value) {
  // Pieces may split an atom; keep its first bytes for the next one.
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t take = std::min(value.size() - at, carry_.size() - carried_);
    std::memcpy(carry_.data() + carried_, value.data() + at, take);
    carried_ += take;
    at += take;
    if (carried_ < carry_.size()) break;
    carried_ = 0;
    TAtom atom;
    std::memcpy(&atom, carry_.data(), sizeof atom);
    targetsNamed_ = true;
    for (std::size_t i = 0; i < offered_.size(); ++i)
      if (atom != kNone && atom == atoms_.Text[i]) offered_[i] = true;
  }
}

void TSelectionRead::TransferDone() {
  if (phase_ == TPhase::kTargets) {
    AskForNextFormat();
    return;
  }
  result_ = TResult::kText;
  action_ = {TStep::kFinished, kNone, 0};
}

void TSelectionRead::AskForNextFormat() {
  phase_ = TPhase::kText;
  while (format_ < atoms_.Text.size()) {
    const std::size_t i = format_++;
    if (atoms_.Text[i] == kNone || (targetsNamed_ && !offered_[i])) continue;
    transfer_ = TTransfer::kFirst;
    received_ = 0;
    action_ = {TStep::kConvert, atoms_.Text[i], 0};
    return;
  }
  result_ = TResult::kNoText;
  action_ = {TStep::kFinished, kNone, 0};
}

void TSelectionRead::Fail() {
  result_ = TResult::kUnreadable;
  action_ = {TStep::kFinished, kNone, 0};
}

}  // namespace velmora::selection
