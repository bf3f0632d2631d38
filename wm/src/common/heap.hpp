#pragma once
// The window manager runs for days and answers the menu bar's workspace
// query after every layout pass; each answer allocates and frees a few
// hundred kilobytes of window records. By default the C library gives a freed
// heap top above 128 KiB back to the system and serves blocks of 128 KiB and
// more with fresh mappings, so every answer faults all its pages in again.
// Keeping freed memory for reuse costs address space only.
//
//   quarn_wm::keep_freed_heap();   // first thing in main
namespace quarn_wm {

void keep_freed_heap();

}  // namespace quarn_wm
