#pragma once
// The report and the unpacker's journal as one step. The report is written whole under a
// scratch name; the journal then names the report it is about to become (path and the
// file's stamp, INODE:SIZE:TIME); the report takes its message name; and the journal is kept as counted. A pass
// killed anywhere in between leaves either no report and a live journal (the next pass
// unpacks the same bundles again and counts them once) or the whole report and a journal
// that names it, which the next pass keeps as counted before anything is unpacked.

#include "run/state.h"

namespace pelna {

/// Before the unpacker runs: removes the report an earlier pass left unfinished under its
/// scratch name, and keeps the journal as counted when the report it names is there whole.
void settleEarlierPass(RunState& run);

/// Writes the report (screen and file) under `messageNumber` or the next free one, then
/// keeps the journal as counted. Under the write trap; run.reportPath and run.scratchPath
/// name the report while it is not yet whole.
void writeAndSettleReport(RunState& run, double messageNumber);

}  // namespace pelna
