#pragma once
// Reading a SoundFont allocates thousands of small blocks, and each fresh
// 4 KiB page of the heap costs the loading thread a page fault, a dear one
// on a virtual machine. With huge pages the loading thread's heap takes one
// fault where hundreds of small pages would each take theirs, so a large
// font is ready sooner.

namespace velmora::midi {

// Lets the calling thread's malloc heap take transparent huge pages where
// the system offers them on request, and keeps blocks of up to a few
// megabytes (the samples of an instrument, the synthesizer's buffers) in
// that heap. Call on a thread other than the first, before it allocates
// much. Returns whether the heap was changed; where the system, the C
// library or the heap's layout is not the expected one (the first thread's
// heap, a sanitizer's allocator) it changes nothing and returns false.
bool UseHugePagesForThreadHeap();

// Whether the system hands out transparent huge pages to memory that asks.
bool HugePagesOnRequest();

}  // namespace velmora::midi
