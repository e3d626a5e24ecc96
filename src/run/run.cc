#include "run/run.h"

#include <new>

#include "config/config.h"
#include "dos/number_text.h"
#include "dos/version.h"
#include "dos_io/command.h"
#include "report/message_number.h"
#include "report/report_message.h"
#include "run/state.h"
#include "run/traps.h"
#include "scan/packet_listing.h"
#include "scan/parallel_scan.h"
#include "scan/walker.h"

namespace pelna {

namespace {

constexpr const char* kMonthList = " Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec";

// The unpacker's list of the packets it placed and their bundles. Left by a run that ended
// early, it tells the next unpacker which packets to place again (their bundles are still
// in the inbound) and which to keep. Once the report is written whole, it is renamed to
// the first free of PELNA.JD0 to PELNA.JD9: its bundles are counted then, and the next
// unpacker leaves them alone (and folds those journals into its record).
constexpr const char* kUnpackJournal = "PELNA.JNL";

void keepCountedJournal(RunState& run) {
  FileSystem& files = run.platform.files;
  const std::vector<std::string> journal = files.match(kUnpackJournal);
  if (journal.empty()) return;
  for (char digit = '0'; digit <= '9'; ++digit) {
    if (files.renameUnlessTaken(journal.front(), std::string("pelna.jd") + digit)) return;
  }
}

void runPhases(RunState& run) {
  run.creditText = Text(kCreditText);
  run.screen.clearScreen();
  run.screen.writeText(joinText(joinText("PELNA2 (V ", kVersion), ") --- Por: "));
  run.screen.writeLine(run.creditText);
  fillMonthNames(run.monthNames);

  run.config = underTrap(run, Trap::configTrap, [&] { return readSiteConfig(run.file); });

  const SiteConfig& config = run.config;
  CommandRunner& commands = run.platform.commands;
  run.unpackStatus =
      runCommand(commands, joinText(joinText(joinText(config.unpackCommand, " "), config.inboundDir), "*.* >NUL"));
  if (run.unpackStatus != 0) {
    run.platform.console.logLine("pelna: the unpack command ended with exit status " + std::to_string(run.unpackStatus) +
                                 ": some mail may be left uncounted");
  }

  listPackets(commands);
  run.packets = underTrap(run, Trap::listingTrap, [&] { return readPacketListingFile(run.file); });
  if (run.packets.empty()) return;

  run.screen.writeText("Procesando");
  run.screen.writeText(numberItemText(static_cast<float>(run.packets.size())));
  run.screen.writeLine("fichero(s) PKT.");

  scanPackets(run.platform.files, run.packets, config.userName, run.areas, scanThreads(run.packets.size()),
              [&](std::size_t i) {
                run.scanning = run.packets[i];
                underTrap(run, Trap::packetTrap, [&] { scanPacket(run.platform.files, run.packets[i], config.userName, run.areas); });
              });

  runCommand(commands, "DEL *.PKT");
  listMessages(commands, config.netmailDir);
  const float messageNumber =
      underTrap(run, Trap::listingTrap, [&] { return readNextMessageNumberAndDeleteListing(run.file); });
  armTrap(run, Trap::writeTrap);
  run.report = createReportFile(run.file, config.netmailDir, messageNumber);
  writeReportMessage(run.file, run.screen, run.platform.clock, {config, run.areas, run.creditText, run.monthNames});
  keepCountedJournal(run);
}

}  // namespace

void fillMonthNames(std::vector<Text>& monthNames) {
  const std::string_view list = kMonthList;
  std::size_t start = 0;
  for (int slot = 1; slot <= 12; ++slot) {
    const std::size_t comma = list.find(',', start);
    std::string_view item = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    monthNames[slot] = Text(item);
    start = comma + 1;
  }
}

int runPelna(Platform& platform, const HistorySetting& history) {
  RunState run(platform);
  try {
    runPhases(run);
  } catch (const Failure& failure) {
    return recordInHistory(run, history, handleFailure(run, failure));
  } catch (const std::bad_alloc&) {
    return recordInHistory(run, history, handleFailure(run, Failure(kOutOfStringSpace, "no room left for texts")));
  }
  return recordInHistory(run, history, endRun(run, run.unpackStatus == 0 ? kExitDone : kExitUnpackFailed));
}

}  // namespace pelna
