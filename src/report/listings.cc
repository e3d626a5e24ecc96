/*
 * Learns file names by having the command interpreter write a DIR listing into PELNA.TMP and
 * reading that back by fixed columns. Both callers run the command first, arm the listing trap
 * before opening the file, and arm the general trap again when the file work is done. The names,
 * the count and the next message number end up in the shared RunState.
 */
#include "report/listings.h"

#include "dos_io/command.h"
#include "run/traps.h"

namespace pelna {

void readPacketListing(FileSlot& file, std::vector<Text>& packetList, float& packetCount) {
  packetCount = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (middleChars(item, 10, 3) != "PKT") continue;
    // The base name ends before the first blank: in "FOO      PKT" that is position 4, so 3
    // characters give FOO.PKT.
    const Text name = joinText(firstChars(item, findText(item, " ", 1) - 1), ".PKT");
    if (packetCount >= kPacketListSize) continue;
    packetCount += 1;
    // The count is raised first, so names fill slots 1 to 1000 and slot 0 stays untouched.
    packetList[static_cast<std::size_t>(toInt16(packetCount))] = name;
  }
}

float readHighestMessageNumber(FileSlot& file) {
  float highest = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (middleChars(item, 10, 3) != "MSG") continue;
    const double v = numericValue(firstChars(item, 8));
    if (v > highest) highest = static_cast<float>(v);
  }
  return highest;
}

Text reportFileNameFor(float nextMessageNumber) {
  const Text digits = numberText(nextMessageNumber);
  // Number text starts with a blank for the sign, " 13", which the name must not keep.
  return joinText(lastChars(digits, static_cast<long>(digits.size()) - 1), ".MSG");
}

void listPackets(RunState& run) {
  runCommand(run.platform.commands, "DIR *.PKT >PELNA.TMP");
  armTrap(run, Trap::listingTrap);
  run.file.openForReading("PELNA.TMP");
  readPacketListing(run.file, run.packetList, run.packetCount);
  run.file.close();
  armTrap(run, Trap::generalTrap);
}

void findNextMessageNumber(RunState& run) {
  runCommand(run.platform.commands,
             joinText(joinText("DIR ", run.config.netmailDir), "*.MSG >PELNA.TMP"));
  armTrap(run, Trap::listingTrap);
  run.file.openForReading("PELNA.TMP");
  const float highest = readHighestMessageNumber(run.file);
  run.file.close();
  run.file.deleteFile("PELNA.TMP");
  armTrap(run, Trap::generalTrap);
  run.nextMessageNumber = highest + 1;
  run.reportFileName = reportFileNameFor(run.nextMessageNumber);
}

}  // namespace pelna
