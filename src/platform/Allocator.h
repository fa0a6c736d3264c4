// Process-wide allocator settings for the programs that hold whole reports in memory.
#pragma once

namespace kestrion {

// A full report (65,534 records) is a 44 MB file, a 40 MB record table and fifteen indexes
// of a few megabytes each. By default glibc maps blocks of that size afresh from the kernel
// and gives them back when they are freed (and gives back a heap top above its trim
// threshold), so every open, save or export of a large report faults its whole working set
// in again, page by page: measured, that made opening a full report take ~80 times as
// long as opening one of 8,192 records instead of ~9 times. This keeps every block in the
// heap and lets up to 512 MB of free heap top stay for the next operation.
// Call once at start-up, before any report is opened. Does nothing on other C libraries.
void TuneAllocatorForLargeReports();

}  // namespace kestrion
