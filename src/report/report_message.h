#pragma once
// The report message: a FidoNet stored message (190-byte header, kludges, table, NUL).

#include "run/state.h"

namespace pelna {

/// The report's subject, in CP437.
inline constexpr const char* kReportSubject =
    "Informe de \xA0reas de ECHOMAIL que han recibido mensajes.";

/// The date and time field's 19 characters: "dd Mmm yy  hh:mm:ss".
Text messageDate(const Text& date, const Text& time, const std::vector<Text>& monthNames);

/// Writes the whole report file at `reportPath`, showing its table on the screen.
void writeReportMessage(RunState& run, const Text& reportPath);

}  // namespace pelna
