// SPDX-License-Identifier: MIT
// What the POSIX and the Windows OutputFile (output_file_posix.cpp,
// output_file_windows.cpp) share; for those files alone.
#pragma once

#include <atomic>
#include <string>

namespace lzhview {

// Each thread that extracts has a cleanup slot of its own (see Arm): as
// many as the most threads one lzhview runs (it starts its threads once),
// and one for the main thread.
constexpr int kCleanupSlots = 65;

// This thread's cleanup slot, or -1 for a thread past them (it cleans
// nothing up).
int ThreadSlot();

// A cleanup slot's state.  While its thread changes it the slot is kOpen,
// and a handler passes it by; kArmed, it holds something to remove; kTaken,
// a handler is removing that, and the process is about to end.
constexpr int kOpen = 0;
constexpr int kArmed = 1;
constexpr int kTaken = 2;

// Takes the slot out of the handler's sight for a change.  A slot that a
// handler has taken is never given back: the thread waits for the end.
void Hold(std::atomic<int> &state);

// Temporary names are never the same twice in one process, so that threads
// writing in one directory do not try each other's.
std::string TemporaryName();

// Whether a target that exists already may be replaced: a regular file,
// not a symbolic link, and only with -f.  *why says why not (in paths.cpp,
// with the rest of the path policy).
bool MayReplace(const std::string &leaf, bool isLink, bool isRegular, bool force,
                std::string *why);

}  // namespace lzhview
