#pragma once
// The directory listings: the packets to scan and the report's message number, learnt from
// what the command interpreter writes into PELNA.TMP.

#include "run/state.h"

namespace pelna {

/// Most packet names PacketList holds; further names in a listing are not collected.
inline constexpr int kPacketListSize = 1000;

/// Reads a packet listing from the open file into PacketList and packetCount.
void readPacketListing(FileSlot& file, std::vector<Text>& packetList, float& packetCount);
/// Reads a message listing from the open file; the highest message number in it.
float readHighestMessageNumber(FileSlot& file);
/// The report file's name for a message number: its digits and ".MSG".
Text reportFileNameFor(float nextMessageNumber);

/// Lists *.PKT into PELNA.TMP and fills PacketList; leaves PELNA.TMP in place.
void listPackets(RunState& run);
/// Lists the netmail directory's *.MSG, sets nextMessageNumber and reportFileName, and
/// deletes PELNA.TMP.
void findNextMessageNumber(RunState& run);

}  // namespace pelna
