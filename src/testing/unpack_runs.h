#pragma once
// pelna-unpack run on its own in a temporary mail directory: the layout its tests share
// (t/mail with its inbound, t/tmp as TMPDIR, t/src for the fixtures' scratch), the packets
// and bundles they place, and what they read back of the journal and the mail directory.

#include <map>
#include <string>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna::testing {

/// The packet most of the unpacker's tests place: one message in UNO, to the user.
inline const std::string kPacket = packet({packedMessage(kUser, "AREA:UNO\rhola\r")});

/// A packet of one message in `area`.
std::string packetOf(const std::string& area);

/// Runs pelna-unpack (or `program`, a copy of it) in `t`'s mail directory on inbound/*.*,
/// with TMPDIR t/tmp, the environment plus `env`, behind the program and arguments of `prefix`.
ProgramResult unpack(const TempDir& t, const std::vector<std::string>& env = {},
                     const std::vector<std::string>& prefix = {}, const std::string& program = "");

/// A mail directory with an empty inbound, a private TMPDIR and the fixtures' scratch.
void layOut(const TempDir& t);

/// The mail directory's entries, without the inbound and the unpacker's own files (the
/// journal, the lock, the counted record).
std::vector<std::string> placed(const TempDir& t);

/// The placed packets' names and bytes.
std::map<std::string, std::string> placedBytes(const TempDir& t);

/// Zips files of t/src with `zip` and the given options into `bundle` (a path under t).
void zipFiles(const TempDir& t, const std::vector<std::string>& options, const std::vector<std::string>& names,
              const std::string& bundle);

/// The ZIP with every entry's uncompressed size (local and central headers) set to `claim`.
std::string lyingSizes(std::string zip, std::uint32_t claim);

/// `n` letters of sixteen, drawn at random: they pack about 2 to 1, as mail does.
std::string lettersPacking2To1(std::size_t n);

/// The key the unpacker gives the bundle at `path`.
std::string keyOf(const std::string& path);

/// The packet names in the journal, in order, without their bundles' keys.
std::vector<std::string> journalNames(const TempDir& t);

/// The journal line the unpacker writes for a file of the mail directory and a bundle key.
std::string journalLine(const TempDir& t, const std::string& name, const std::string& key);

/// Bundles of every kind at once: good, damaged, colliding names, dropped entries and ones
/// past the bound, so that placing them in order is what decides the result.
void manyBundles(const TempDir& t, int count);

/// Three bundles of one packet each (p1.pkt to p3.pkt) in `dir` under t.
void threeBundles(const TempDir& t, const std::string& dir);

}  // namespace pelna::testing
