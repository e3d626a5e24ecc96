#pragma once
// The report message: a FidoNet stored message (190-byte header, kludges, table, NUL).

#include "run/state.h"

namespace pelna {

/// The report's subject, in CP437.
inline constexpr const char* kReportSubject =
    "Informe de \xA0reas de ECHOMAIL que han recibido mensajes.";

/// The date and time field's 19 characters: "dd Mmm yy  hh:mm:ss".
Text messageDate(const Text& date, const Text& time, const std::vector<Text>& monthNames);

/// Creates the report file under `nextMessageNumber` in the netmail directory, never over a
/// message already there: a number taken since the listing moves it to the next free one.
/// Sets `reportFileName` and `reportPath`; the file stays open in the slot.
void createReportFile(RunState& run);

/// Writes the whole report into the file that createReportFile opened, showing its table
/// on the screen, and closes it.
void writeReportMessage(RunState& run);

}  // namespace pelna
