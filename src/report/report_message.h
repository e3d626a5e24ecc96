#pragma once
// The report message: a FidoNet stored message (190-byte header, kludges, table, NUL).

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "dos_io/screen.h"
#include "platform/platform.h"
#include "report/stored_message_file.h"
#include "scan/tally.h"

namespace pelna {

/// The byline: the 29 characters (CP437) shown after "Por: " in the banner; the first 15
/// sign every message the system writes (the From field).
inline constexpr std::string_view kBylineText = "Equipo de PELNA (Linux) 2026.";
/// The month abbreviations of the date field, in slots 1 to 12.
inline constexpr std::array<std::string_view, 13> kMonthNames{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// The report's subject, in CP437.
inline constexpr const char* kReportSubject =
    "Informe de \xA0reas de ECHOMAIL que han recibido mensajes.";

/// The date and time field's 19 characters: "dd Mmm yy  hh:mm:ss".
Text messageDate(const Text& date, const Text& time);

/// What the report says.
struct ReportContents {
  const SiteConfig& config;
  const AreaTable& areas;
};

/// The bits of a stored message's attribute word that the system's messages carry.
inline constexpr std::uint16_t kPrivateAttribute = 0x0001;
/// Written here, for the tosser's scan to send.
inline constexpr std::uint16_t kLocalAttribute = 0x0100;

/// Who a stored message of the system is from and to, and what it is about.
struct MessageHeading {
  const SiteConfig& config;             ///< the user receives it, at the configured address
  const Text& subject;                  ///< CP437, at most 71 characters
  std::uint16_t attributes = kPrivateAttribute;  ///< the header's attribute word
  /// Echomail to this name ("All"): without the netmail's point kludges. Null: netmail to
  /// the configured user.
  const Text* echomailTo = nullptr;
};

/// Writes a stored message into the file open in the slot: the 190-byte header, the two
/// kludge lines (netmail only), the text that `writeBody` writes into the file, the closing
/// NUL; then closes it durably.
ClosedFile writeStoredMessage(FileSlot& file, Clock& clock, const MessageHeading& heading,
                        const std::function<void()>& writeBody);

/// Writes the whole report into the file open in the slot, showing its table on the
/// screen, and closes it durably.
ClosedFile writeReportMessage(FileSlot& file, Screen& screen, Clock& clock, const ReportContents& report);

}  // namespace pelna
