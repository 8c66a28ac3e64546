#pragma once
// How the process keeps heap memory it has freed.
//
// Composing a message allocates and frees a few hundred kilobytes (the
// merged, converted and encoded body). glibc hands freed memory at the top
// of the heap back to the kernel as soon as 128 KB lie free there, so every
// message paid for fresh pages again: more time in page faults than in
// composing.

namespace heap {

/// Keeps up to 32 MB of freed heap for reuse and serves blocks below 8 MB
/// from the heap rather than from fresh mappings. Call once at start-up;
/// without glibc it does nothing.
void KeepFreedMemory();

} // namespace heap
