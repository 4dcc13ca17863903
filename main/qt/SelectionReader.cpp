#include "main/qt/SelectionReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace velmora::selection {

namespace {

// A read that takes longer than a moment lets the caller paint and take
// signals, about 25 times a second.
constexpr std::chrono::milliseconds kMoment{100};
constexpr std::chrono::milliseconds kWaitingEvery{40};

// The bytes as they arrive, in blocks mapped from the system one by one.
// Nothing is copied as the text grows, and each block goes back to the
// system as soon as the finished text holds its bytes: a text of n bytes
// costs at most its own size and n more on the way, whether the owner told
// its size, told too little or too much.
class TByteBlocks final : public TTextSink {
 public:
  explicit TByteBlocks(std::size_t blockBytes) : block_(std::max<std::size_t>(blockBytes, 1)) {}
  ~TByteBlocks() {
    for (char* block : blocks_) Release(block);
  }
  TByteBlocks(const TByteBlocks&) = delete;
  TByteBlocks& operator=(const TByteBlocks&) = delete;

  void Append(const char* bytes, std::size_t count) override {
    while (count > 0) {
      if (blocks_.empty() || used_ == block_) {
        void* block = ::mmap(nullptr, block_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back(static_cast<char*>(block));
        used_ = 0;
      }
      const std::size_t take = std::min(count, block_ - used_);
      std::memcpy(blocks_.back() + used_, bytes, take);
      used_ += take;
      size_ += take;
      bytes += take;
      count -= take;
    }
  }

  // Moves the bytes into the text, each byte one character.
  template <typename TextType>
  void MoveTo(TextType& text) {
    text.clear();
    // Reserved, not resized: the text's pages are touched only as they fill.
    text.reserve(size_);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t count = i + 1 == blocks_.size() ? used_ : block_;
      AppendTo(text, blocks_[i], count);
      Release(std::exchange(blocks_[i], nullptr));
    }
    blocks_.clear();
    used_ = size_ = 0;
  }

 private:
  void Release(char* block) const {
    if (block != nullptr) ::munmap(block, block_);
  }
  static void AppendTo(std::string& text, const char* bytes, std::size_t count) { text.append(bytes, count); }
  static void AppendTo(Text& text, const char* bytes, std::size_t count) {
    char16_t wide[4096];
    while (count > 0) {
      const std::size_t take = std::min(count, std::size(wide));
      for (std::size_t i = 0; i < take; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
      text.append(wide, take);
      bytes += take;
      count -= take;
    }
  }

  const std::size_t block_;
  std::vector<char*> blocks_;
  std::size_t used_ = 0;  // in the last block
  std::size_t size_ = 0;
};

// One conversation with the clipboard's owner: does what the transfer
// asks, on a window of its own, and keeps the time.
class TReader {
 public:
  TReader(TX11Server& server, const TX11ClipboardOptions& options) : server_(server), options_(options) {}

  TX11ClipboardRead Run(TByteBlocks& bytes) {
    if (!server_.Connect()) return TX11ClipboardRead::kNoDisplay;
    start_ = lastWaiting_ = server_.Now();
    deadline_ = start_ + options_.Deadline;

    // All names in one round trip.
    constexpr std::size_t kFirstFormat = 4;
    const char* names[kFirstFormat + kTextFormats.size()] = {"CLIPBOARD", "TARGETS", "INCR", "VELMORA_SELECTION"};
    std::copy(kTextFormats.begin(), kTextFormats.end(), names + kFirstFormat);
    TAtom atoms[std::size(names)] = {};
    server_.InternAtoms(names, std::size(names), atoms);
    // No answer from the server: the connection broke on the way, which
    // counts as a clipboard that cannot be opened.
    if (atoms[0] == kNone || atoms[3] == kNone) return TX11ClipboardRead::kUnreadable;
    clipboard_ = atoms[0];
    property_ = atoms[3];
    TAtoms wanted;
    wanted.Targets = atoms[1];
    wanted.Incr = atoms[2];
    std::copy(atoms + kFirstFormat, atoms + std::size(atoms), wanted.Text.begin());

    const std::optional<TWindow> owner = server_.SelectionOwner(clipboard_);
    if (!owner) return TX11ClipboardRead::kUnreadable;
    if (*owner == 0) return TX11ClipboardRead::kRead;
    window_ = server_.CreateWindow();

    TSelectionRead read(wanted, bytes, options_.Limit);
    while (read.Result() == TResult::kReading) {
      if (!KeepGoing()) {
        read.GiveUp();
        break;
      }
      const TAction action = read.Next();
      switch (action.Step) {
        case TStep::kConvert: Convert(read, action.Target); break;
        case TStep::kReadProperty: ReadProperty(read, action.Offset); break;
        case TStep::kAwaitNewValue:
          if (WaitForNewValue()) {
            read.NewValue();
          } else {
            read.GiveUp();
          }
          break;
        case TStep::kFinished: break;
      }
    }
    return read.Result() == TResult::kUnreadable ? TX11ClipboardRead::kUnreadable : TX11ClipboardRead::kRead;
  }

 private:
  void Convert(TSelectionRead& read, TAtom target) {
    server_.ConvertSelection(window_, clipboard_, target, property_);
    const std::optional<TEvent> event = WaitFor([this, target](const TEvent& e) {
      // An answer to an earlier question is not this one's.
      return e.Kind == TEvent::kSelectionNotify && e.Window == window_ && e.Selection == clipboard_ &&
             e.Target == target;
    });
    if (!event) {
      read.GiveUp();
      return;
    }
    read.Converted(event->Property);
  }

  void ReadProperty(TSelectionRead& read, std::uint32_t offset) {
    const std::optional<TPropertySlice> slice =
        server_.GetProperty(window_, property_, offset, TSelectionRead::kSliceLongs);
    if (!slice) {
      read.GiveUp();
      return;
    }
    read.PropertyRead(slice->Type, slice->Format, slice->BytesAfter, slice->Value);
  }

  bool WaitForNewValue() {
    return WaitFor([this](const TEvent& e) {
             return e.Kind == TEvent::kPropertyNotify && e.Window == window_ && e.Property == property_ && e.NewValue;
           })
        .has_value();
  }

  // Whether the read goes on: the deadline has not passed, and the caller,
  // asked now and then, still waits.
  bool KeepGoing() {
    const TClock::time_point now = server_.Now();
    if (now >= deadline_) return false;
    if (options_.Waiting && now - start_ >= kMoment && now - lastWaiting_ >= kWaitingEvery) {
      lastWaiting_ = now;
      if (!options_.Waiting()) return false;
    }
    return true;
  }

  // How long nothing needs doing but waiting for the server.
  int QuietMilliseconds() {
    TClock::time_point wake = deadline_;
    if (options_.Waiting) wake = std::min(wake, std::max(start_ + kMoment, lastWaiting_ + kWaitingEvery));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - server_.Now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1000));
  }

  // The next event that `match` accepts, or nothing when the read ends first.
  // The time is looked at after every other event too: any client may send
  // events to the reader's window, and a stream of them must not hold the
  // read past its deadline nor keep the caller from its turn.
  template <typename Match>
  std::optional<TEvent> WaitFor(Match match) {
    for (;;) {
      while (const std::optional<TEvent> event = server_.PollEvent()) {
        if (match(*event)) return event;
        if (!KeepGoing()) return std::nullopt;
      }
      if (server_.Broken() || !KeepGoing()) return std::nullopt;
      server_.Wait(QuietMilliseconds());
    }
  }

  TX11Server& server_;
  const TX11ClipboardOptions& options_;
  TClock::time_point start_;
  TClock::time_point deadline_;
  TClock::time_point lastWaiting_;
  TWindow window_ = 0;
  TAtom clipboard_ = kNone;
  TAtom property_ = kNone;
};

template <typename TextType>
TX11ClipboardRead ReadInto(TX11Server& server, const TX11ClipboardOptions& options, TextType& text,
                           std::size_t blockBytes) {
  text.clear();
  try {
    TByteBlocks bytes(blockBytes);
    const TX11ClipboardRead result = TReader(server, options).Run(bytes);
    if (result == TX11ClipboardRead::kRead) bytes.MoveTo(text);
    return result;
  } catch (const std::bad_alloc&) {
    // More than the memory there is: as a clipboard that cannot be opened.
    TextType().swap(text);
    return TX11ClipboardRead::kUnreadable;
  }
}

}  // namespace

TX11ClipboardRead ReadSelection(TX11Server& server, const TX11ClipboardOptions& options, std::string& text,
                                std::size_t blockBytes) {
  return ReadInto(server, options, text, blockBytes);
}

TX11ClipboardRead ReadSelection(TX11Server& server, const TX11ClipboardOptions& options, Text& text,
                                std::size_t blockBytes) {
  return ReadInto(server, options, text, blockBytes);
}

}  // namespace velmora::selection
