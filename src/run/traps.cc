#include "run/traps.h"

#include "dos/number_text.h"

namespace pelna {

namespace {

void failureReport(RunState& run, const Failure& failure) {
  Screen& screen = run.screen;
  screen.writeLine("");
  Text line = failureText(failure.failureNumber);
  if (!failure.where.empty()) line += " (" + failure.where + ")";
  screen.writeLine(line);
  Console& console = run.platform.console;
  if (console.inputIsTerminal() && console.outputIsTerminal()) {
    screen.writeLine("");
    screen.writeText("Hit any key to return to system");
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
      return;
    case Trap::generalTrap:
      screen.writeText("ERROR ");
      screen.writeText(numberItemText(0));
      screen.writeText(numberItemText(static_cast<std::int32_t>(failure.failureNumber)));
      screen.writeLine("");
      break;
    case Trap::listingTrap:
      screen.writeLine("ERROR de lectura.");
      break;
    case Trap::writeTrap:
      screen.writeLine("ERROR de escritura en disco.");
      break;
    case Trap::packetTrap:
    case Trap::none:
      break;
  }
  if (run.file.exists("PELNA.TMP")) run.file.removeEntry("PELNA.TMP");
}

}  // namespace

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
    run.file.abandon();
    return handleFailure(run, failure);
  }
  run.platform.console.flush();
  return status;
}

}  // namespace pelna
