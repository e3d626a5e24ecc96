/*
 * Turns a failure into screen and log lines, cleanup and an exit status. handleFailure chooses
 * between the armed trap and the plain failure report, and both paths finish in endRun, which
 * closes the file and flushes the console. A close that fails sends endRun back into
 * handleFailure, so the two call each other. RunState carries what they share: the armed trap, the
 * open file, and the trapRunning flag that keeps a second failure from starting another trap.
 */
#include "run/traps.h"

#include "dos/number_text.h"
#include "dos_io/listing_file.h"
#include "maildir/names.h"

namespace pelna {

namespace {

// The log line of a packet whose scan ended the run: only a failure that is not the
// packet's own (the scan sets those aside) comes here.
void reportPacketFailure(RunState& run, const Failure& failure) {
  run.platform.console.logLine("pelna: " + run.scanning + ": cannot be counted (" + failure.where + "); no report written");
}

// The report that could not be written whole goes: no part of it is left as a message.
void removeUnfinishedReport(RunState& run, const Failure& failure) {
  Console& console = run.platform.console;
  const std::string why = failure.failureNumber == kDiskFull ? std::string(kNoSpaceLeft) : failure.where;
  if (run.reportPath.empty()) {
    console.logLine("pelna: the report cannot be written (" + why + ")");
    return;
  }
  // The file is given up before its entry is removed. The entry that goes is scratchPath, while
  // the messages name reportPath.
  run.file.abandon();
  try {
    if (!run.scratchPath.empty() && run.file.exists(run.scratchPath)) run.file.removeEntry(run.scratchPath);
  } catch (const Failure& refused) {
    console.logLine("pelna: " + run.reportPath + ": cannot be written whole (" + why + ") nor removed (" + refused.where + ")");
    // Rethrown so that handleFailure catches it and shows the failure report for the refused
    // removal as well.
    throw;
  }
  console.logLine("pelna: " + run.reportPath + ": cannot be written whole (" + why + "); removed, no report left");
}

void failureReport(RunState& run, const Failure& failure) {
  Screen& screen = run.screen;
  screen.writeLine("");
  Text line = failureText(failure.failureNumber);
  if (!failure.where.empty()) line += " (" + failure.where + ")";
  screen.writeLine(line);
  Console& console = run.platform.console;
  // Waits only with a terminal at both ends; a redirected run would otherwise stall on a key.
  if (console.inputIsTerminal() && console.outputIsTerminal()) {
    screen.writeLine("");
    screen.writeText("Hit any key to return to system");
    // Drops keys typed before the prompt, so that an earlier keystroke does not answer it.
    console.discardTypedKeys();
    console.waitForKey();
    screen.writeLine("");
  }
}

void runTrap(RunState& run, const Failure& failure) {
  run.trapRunning = true;
  Screen& screen = run.screen;
  switch (run.errorTrap) {
    case Trap::configTrap:
      screen.writeLine(kConfigTrapText);
      run.platform.console.waitForKey();
      // Leaves at once, so this case alone skips the listing file's removal below.
      return;
    case Trap::generalTrap:
      screen.writeText("ERROR ");
      screen.writeText(numberItemText(0));
      screen.writeText(numberItemText(static_cast<std::int32_t>(failure.failureNumber)));
      screen.writeLine("");
      break;
    case Trap::listingTrap:
      screen.writeLine("ERROR de lectura.");
      if (const auto* unwritten = dynamic_cast<const ListingNotWritten*>(&failure)) {
        run.platform.console.logLine("pelna: " + unwritten->where);
      }
      break;
    case Trap::writeTrap:
      screen.writeLine("ERROR de escritura en disco.");
      removeUnfinishedReport(run, failure);
      break;
    case Trap::packetTrap:
      reportPacketFailure(run, failure);
      break;
    case Trap::none:
      break;
  }
  if (run.file.exists(maildir::kListingFile)) run.file.removeEntry(maildir::kListingFile);
}

}  // namespace

// The status numbers do not grow with gravity, so ranks are compared: 3 and 4 rank 2 and 1, giving
// 3; 3 and 1 rank 2 and 3, giving 1. On equal ranks `a` is kept.
int worseExitStatus(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kExitDone:
        return 0;
      case kExitHistoryNotRecorded:
        return 1;
      case kExitSomeMailUncounted:
        return 2;
      default:
        return 3;  // a trap, or any status this list does not know
    }
  };
  return rank(b) > rank(a) ? b : a;
}

int handleFailure(RunState& run, const Failure& failure) {
  try {
    if (run.trapRunning || run.errorTrap == Trap::none) {
      run.trapRunning = true;
      failureReport(run, failure);
    } else {
      runTrap(run, failure);
    }
  } catch (const Failure& second) {
    failureReport(run, second);
  }
  return endRun(run, kExitFailed);
}

int endRun(RunState& run, int status) {
  try {
    run.file.close();
  } catch (const Failure& failure) {
    // Must come before handleFailure, which ends in endRun and closes again. The caller's status
    // is dropped for kExitFailed.
    run.file.abandon();
    return handleFailure(run, failure);
  }
  run.platform.console.flush();
  return status;
}

}  // namespace pelna
