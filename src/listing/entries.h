/* SPDX-License-Identifier: MIT */
// The extension's entry records: every header the listing reads, handed to
// the host's entry routine with every fact the header holds.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// Hands the entry in proc.header to the host's entry routine, if it set
// one: kind (LZHX_KIND_), the member number the listing gives it (or
// LZHX_NOT_LISTED) and the size slot 9 reports for it.
void ReportEntry(FilterProc &proc, uint32_t kind, uint32_t memberNumber, uint32_t listedSize);

}  // namespace lzhf
