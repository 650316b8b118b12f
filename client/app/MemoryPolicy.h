#pragma once

namespace kestrova::app {

// Keeps every large allocation in a mapping of its own, given back to the system when it is freed.
//
// The windows make their large buffers anew whenever they are resized: the views' GL framebuffers,
// the backing store, decoded pictures. glibc raises its mmap threshold to the size of each large
// block freed, so after the first such free the buffers come from the heap, and the holes they
// leave there stay resident once the window has settled (about 9 MB with the exam window open).
// Setting the threshold fixes it at its default instead.
void keepLargeBuffersMappedApart();

} // namespace kestrova::app
