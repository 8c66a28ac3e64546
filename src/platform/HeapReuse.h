#pragma once
// How the process keeps heap memory it has freed, and how it asks for the
// pages of large blocks.
//
// Composing a message allocates and frees a few hundred kilobytes (the
// merged, converted and encoded body). glibc hands freed memory at the top
// of the heap back to the kernel as soon as 128 KB lie free there, so every
// message paid for fresh pages again: more time in page faults than in
// composing.

#include <cstddef>

namespace heap {

/// Keeps up to 32 MB of freed heap for reuse and serves blocks below 8 MB
/// from the heap rather than from fresh mappings. Call once at start-up;
/// without glibc it does nothing.
void KeepFreedMemory();

/// Asks the kernel to back the block [data, data + bytes) with large pages
/// where it can. Filling a block of many megabytes otherwise takes one page
/// fault per 4 KB; a large page takes one per 2 MB. Only whole large pages
/// inside the block are affected; small blocks, and systems without
/// transparent huge pages, are left as they are. The block stays the
/// caller's to free as usual.
void PreferLargePages(void* data, size_t bytes);

} // namespace heap
