// The member listing and the member index.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// The size to list for the member whose header proc.header holds, with the
// buffers locked and the window grown for its method; *streamMoved says
// whether it read the stream (which it then leaves anywhere).  Without one,
// uncompressedSize.
using ListedSizeFn = uint32_t (*)(FilterProc &proc, bool *streamMoved);

// Lists members from the header after the last member reported
// (proc.nextHeaderOffset, wherever the stream stands) until the host pauses,
// the archive ends (0) or a header is damaged (1).
int16_t ListMembers(FilterProc &proc, HostStream *stream, ListedSizeFn listedSize = nullptr);

void EmitMember(FilterProc &proc, uint32_t size);
void EmitText(FilterProc &proc, const char *text, uint32_t length);
// Stores offset as the entry of memberNumber (counting up over an entry
// indexed already); 0 on success, 1 when the index cannot grow or the number
// lies past the next entry.
int RecordMember(FilterProc &proc, uint32_t offset);

// The DOS date and time reported for a member whose header holds none:
// 2 September 1996, 07:00:02.
constexpr uint32_t kDefaultDosDateTime = 0x21223801;
constexpr uint32_t kTextPiece = 128;

}  // namespace lzhf
