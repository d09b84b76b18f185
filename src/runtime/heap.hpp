#pragma once
// The allocator's settings for a process that answers one request after
// another (qv-invoke --serve, the desktop app's bridge).
//
// Each answer builds and frees a few buffers of its own size: the request
// text, its parsed tree, the rows, the answer text and the line or envelope
// around it. With glibc's default thresholds, freeing them leaves more than
// 128 KiB free at the top of the heap as soon as an answer passes about
// 45 KB, so the heap is handed back to the system after that answer and
// grown again by the next one (two brk calls and fresh pages per request),
// and a block past 128 KiB is mapped and unmapped on its own each time until
// glibc happens to raise its thresholds. An answer of 62 KB then cost five
// times one of 45 KB.
namespace quorvane::runtime {

// A block this large or larger is mapped on its own (a scenario set of
// megabytes); everything smaller comes from the heap.
inline constexpr int kOwnMappingBytes = 4 << 20;
// Free room the top of a heap keeps before it is handed back: twice the
// largest heap block, the ratio glibc itself sets when it raises its
// thresholds, so one answer's buffers never shrink the heap.
inline constexpr int kKeptHeapTopBytes = 2 * kOwnMappingBytes;

// Sets both thresholds, so the cost of an answer grows with its size alone.
// Called once at the start of main, before the process starts threads; does
// nothing where the C library has no such settings.
void keep_heap_between_answers();

}  // namespace quorvane::runtime
