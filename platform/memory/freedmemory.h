#pragma once
// Memory the process has freed, handed back to the system. The C library keeps freed blocks for later
// allocations; after a buffer of many megabytes it may keep them all, so a worker that lets such buffers go
// hands them back once it has.

namespace orv::memory {

// Returns the whole pages of the freed blocks of every heap to the system; they read as zero when reused. Takes
// each heap's lock in turn, for a walk of its free blocks: for a worker after large buffers went, not for a path
// that runs every frame.
void returnFreedMemory();

} // namespace orv::memory
