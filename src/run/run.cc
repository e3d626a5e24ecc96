/*
 * Takes one pass from the configuration to the stored report, then turns its outcome into an exit
 * status. Control runs straight down through the phases, which share one run state; a failure
 * leaves them as an exception, and the armed trap tells which phase it came from. The order
 * protects the mail: an earlier pass is settled before unpacking, the report's number is found
 * before packets are deleted, and the unpacker's journal stays live until the report is whole. The
 * history and the counts come last, for failed passes too.
 */
#include "run/run.h"

#include <exception>
#include <new>
#include <utility>

#include "config/config.h"
#include "dos/number_text.h"
#include "dos/version.h"
#include "dos_io/command.h"
#include "dos_io/listing_file.h"
#include "maildir/names.h"
#include "report/message_number.h"
#include "report/report_message.h"
#include "run/config_check.h"
#include "run/packet_aside.h"
#include "run/report_settlement.h"
#include "run/state.h"
#include "run/traps.h"
#include "scan/packet_deletion.h"
#include "scan/packet_listing.h"
#include "scan/parallel_scan.h"
#include "scan/walker.h"

namespace pelna {

namespace {

// Only the listed packets go, each once it is counted; the others stay for the next run.
void deletePackets(RunState& run) {
  Console& console = run.platform.console;
  // What comes back are the packets that could not be deleted. They are in this report and will be
  // in the next one too, so the run says so and ends with the status for uncounted mail.
  for (const std::string& refused : deleteListedPackets(run.platform.files, run.packets, run.packetsStaying)) {
    console.logLine("pelna: " + refused + ": counted but cannot be deleted; the next run counts it again");
    run.mailLeftUncounted = true;
  }
  if (run.packetsPastTheList > 0) {
    const std::size_t n = run.packetsPastTheList;
    console.logLine("pelna: " + std::to_string(n) + (n == 1 ? " packet" : " packets") + " past the 1,000 a run can list " +
                    (n == 1 ? "was" : "were") + " left for the next run");
    run.mailLeftUncounted = true;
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
  if (const std::string warning = netmailPrefixWarning(config.netmailDir); !warning.empty()) {
    run.platform.console.logLine(warning);
  }
  // Has to come before the unpack command: a journal still live makes the unpacker place its
  // packets again, and those of a report that is already whole would be counted twice.
  settleEarlierPass(run);
  CommandRunner& commands = run.platform.commands;
  run.unpackStatus =
      runCommand(commands, joinText(joinText(joinText(config.unpackCommand, " "), config.inboundDir), "*.* >NUL"));
  // A failed unpack does not stop the pass. The packets that are there get counted, and the status
  // tells of the rest at the end.
  if (run.unpackStatus != 0) {
    run.platform.console.logLine("pelna: the unpack command ended with exit status " + std::to_string(run.unpackStatus) +
                                 ": some mail may be left uncounted");
  }

  DosFileSystem& files = run.platform.files;
  // Clearing the file first and checking it after the command keeps an old listing from being
  // taken for a new one when the command writes nothing.
  underTrap(run, Trap::listingTrap, [&] { clearListingFile(files); });
  listPackets(commands);
  run.packets = underTrap(run, Trap::listingTrap, [&] {
    requireWholeListing(files);
    return readPacketListingFile(run.file, &run.packetsPastTheList);
  });
  // With nothing to count there is no report, and the listing file stays behind.
  if (run.packets.empty()) return;
  run.packetsStaying.assign(run.packets.size(), false);

  run.screen.writeText("Procesando");
  run.screen.writeText(numberItemText(static_cast<float>(run.packets.size())));
  run.screen.writeLine("fichero(s) PKT.");

  // The packet trap's ending: the scan goes on, and once it is over (no file is changed while
  // it reads) each packet whose scan failed is set aside.
  std::vector<std::pair<std::size_t, std::exception_ptr>> failed;
  if (run.gatherTraffic) run.traffic.assign(run.packets.size(), {});
  scanPackets(
      files, run.packets, config.userName, run.areas, scanThreads(run.packets.size()),
      [&](std::size_t i) {
        run.scanning = run.packets[i];
        history::PacketTraffic* traffic = nullptr;
        if (run.gatherTraffic) {
          // Emptied before the scan, so that traffic already gathered for this packet is not added
          // to.
          run.traffic[i] = {};
          traffic = &run.traffic[i];
        }
        try {
          underTrap(run, Trap::packetTrap,
                    [&] { scanPacket(files, run.packets[i], config.userName, run.areas, traffic); });
        } catch (const Failure&) {
          failed.emplace_back(i, std::current_exception());
          // A failure leaves the packet trap armed, as `underTrap` restores the general one on
          // success alone. The scan goes on after this packet, so it is restored by hand.
          armTrap(run, Trap::generalTrap);
        }
      },
      run.gatherTraffic ? &run.traffic : nullptr);
  for (const auto& [i, failure] : failed) {
    try {
      std::rethrow_exception(failure);
    } catch (const Failure& f) {
      setPacketAside(run, i, f);
    }
  }

  // The report's number is known before a packet goes: a netmail directory with no number
  // left fails the run while the packets are still there to be counted.
  underTrap(run, Trap::listingTrap, [&] { clearListingFile(files); });
  listMessages(commands, config.netmailDir);
  const double messageNumber = underTrap(run, Trap::listingTrap, [&] {
    requireWholeListing(files);
    return readNextMessageNumberAndDeleteListing(run.file);
  });
  try {
    run.report = reportFileFor(config.netmailDir, messageNumber);
  } catch (const Failure& failure) {
    run.platform.console.logLine("pelna: " + failure.where + ": no report can be written; the packets stay");
    throw;
  }
  deletePackets(run);
  armTrap(run, Trap::writeTrap);
  writeAndSettleReport(run, messageNumber);
}

}  // namespace

int runPelna(Platform& platform, const HistorySetting& history, const std::string& countsFile) {
  RunState run(platform);
  // An empty database name means no history, and then no traffic is gathered for it.
  run.gatherTraffic = !history.database.empty();
  // The history's connection is made while the pass runs: only its transaction is left after it.
  HistoryOpening opening(history);
  int status = kExitDone;
  try {
    runPhases(run);
    const bool uncounted = run.unpackStatus != 0 || run.mailLeftUncounted;
    status = endRun(run, uncounted ? kExitSomeMailUncounted : kExitDone);
  } catch (const Failure& failure) {
    status = handleFailure(run, failure);
  } catch (const std::bad_alloc&) {
    // Running out of memory is turned into an ordinary failure, so it gets the same ending and
    // status handling as the others.
    status = handleFailure(run, Failure(kOutOfStringSpace, "no room left for texts"));
  }
  // The recording is an argument of the call, so it is finished before the counts are written, and
  // the status it settles on is the one passed along.
  return writeCounts(run, countsFile, recordInHistory(run, history, status, opening));
}

}  // namespace pelna
