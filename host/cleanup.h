/* SPDX-License-Identifier: MIT */
// The cleanup registry of extraction: what each extracting thread's member
// has on disk under a name of its own while it is on its way (a temporary
// file, the directories made for it), for the handler of a signal (on
// Windows, of a console interrupt) that ends lzhview to remove.  Each thread
// has a slot that only it changes; the handler reads a slot only while it
// is armed, and takes it for good.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace lzhview {

// As many slots as the most threads one lzhview runs (it starts its threads
// once), and one for the main thread.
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

#if defined(_WIN32)
// The temporary file at path (opened with delete sharing) is this thread's
// to delete; DisarmFile: no longer.
void ArmFile(const std::wstring &path);
void DisarmFile();
#else
// Installs the handler, once, for every signal whose default action ends
// the process and that is not ignored or handled already (nohup, a
// sanitizer).
void InstallSignalHandlers();
// The file name in the directory dir is this thread's to remove;
// DisarmFile: no longer.
void ArmFile(int dir, const std::string &name);
void DisarmFile();
// The directories made for this thread's member so far, outermost first,
// each as its parent's descriptor and its name (none for an empty list):
// the handler removes them, the deepest first, each while it is empty.
void ArmDirectories(const std::vector<std::pair<int, std::string> > &made);
#endif

}  // namespace lzhview
