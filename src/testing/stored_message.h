#pragma once
// A reader of the Opus *.MSG layout, as most stored-message software takes the 190-byte
// header: the address fields it holds beside the kludge lines of the text.

#include <cstdint>
#include <string>

namespace pelna::testing {

/// A stored message's header fields and text.
struct StoredMessage {
  std::string from, to, subject, date;
  int timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0;
  int destZone = 0, origZone = 0, destPoint = 0, origPoint = 0;
  int replyTo = 0, attributes = 0, nextReply = 0;
  std::string text;  ///< from byte 190 up to the first NUL
};

/// The header and text of `bytes`; fails the test when it is shorter than a header.
StoredMessage readStoredMessage(const std::string& bytes);

/// The value after "\x01" `name` " " up to the CR, or "" when the text has no such kludge.
std::string kludge(const StoredMessage& m, const std::string& name);

/// Empty when the header's addresses agree with the kludges as a strict reader checks them
/// (TOPT and FMPT against the points, INTL against the zones: an absent kludge means 0),
/// else what conflicts.
std::string addressConflict(const StoredMessage& m);

}  // namespace pelna::testing
