#pragma once
// The report table: one line per area with its counts, shown and written line by line.

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "dos_io/screen.h"
#include "scan/tally.h"

namespace pelna {

/// The header line's first 50 characters.
inline constexpr const char* kTableHead = "Area         - Mensajes recibidos - Mensajes para ";
/// The separator line's first 50 characters.
inline constexpr const char* kTableRule = "-------------+--------------------+---------------";

/// Area row i: the name made 13 characters, "-", received padded to 20, "-", for-user.
Text areaRowLine(const AreaRow& row);
/// The totals line's five pieces joined: row count, its blanks, total, its blanks, for-user.
Text totalsLine(std::size_t rowCount, float totalReceived, float totalForUser);

/// Writes the table of `areas` for `userName` to the screen and to the open report file,
/// each line screen first.
void writeReportTable(Screen& screen, FileSlot& file, const Text& userName, const AreaTable& areas);

}  // namespace pelna
