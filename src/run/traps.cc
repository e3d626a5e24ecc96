#include "run/traps.h"

#include "dos/number_text.h"
#include "scan/walker.h"

namespace pelna {

namespace {

// Renames a damaged packet so that the next run counts the rest: its name with .bad, or
// .ba0 to .ba9 where that is taken. The new name, or "" when every one is taken.
std::string keepAsBad(FileSystem& files, const std::string& identity) {
  std::string base = identity.substr(identity.rfind('/') + 1);
  if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  std::vector<std::string> names{base + ".bad"};
  for (char digit = '0'; digit <= '9'; ++digit) names.push_back(base + ".ba" + digit);
  for (const std::string& name : names) {
    if (files.renameUnlessTaken(identity, name)) return name;
  }
  return "";
}

// The log line of a packet that ended the run; the screen shows nothing of it.
void reportPacketFailure(RunState& run, const Failure& failure) {
  Console& console = run.platform.console;
  const auto* damage = dynamic_cast<const PacketDamage*>(&failure);
  if (damage == nullptr) {
    console.logLine("pelna: " + run.scanning + ": cannot be read (" + failure.where + "); no report written");
    return;
  }
  const std::string name = damage->identity.substr(damage->identity.rfind('/') + 1);
  std::string kept;
  try {
    kept = keepAsBad(run.platform.files, damage->identity);
  } catch (const Failure& refused) {
    console.logLine("pelna: " + name + ": " + damage->where + "; cannot be renamed (" + refused.where + "), no report written");
    return;
  }
  console.logLine("pelna: " + name + ": " + damage->where +
                  (kept.empty() ? "; left as it is, its .bad names are all taken" : "; kept as " + kept) +
                  ", no report written");
}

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
      reportPacketFailure(run, failure);
      break;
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
