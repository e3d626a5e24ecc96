#pragma once
// What names a bundle and a placed packet across runs. A bundle's key comes from the open
// file that is read: its size, modification time and the SHA-256 of its bytes. It is
// compared by the size and the SHA-256 alone (maildir::bundleIdentity), so that it survives
// a remount under another device number, a touch and a copy with or without its times, and
// a file renamed over between the listing and the reading is known by its own bytes. A
// placed packet is named by its inode, size and modification time, taken from our own
// descriptor once it is written: a file that someone else put under that name has other.

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/platform.h"
#include "unpack/byte_buffer.h"

namespace pelna::unpack {

/// The key of the file open on `fd` ("" when it cannot be read whole); `buffer` is scratch.
std::string bundleKeyOf(int fd, ByteBuffer& buffer);

/// The key of the regular file at `path`, never through a link ("" when it cannot be read).
std::string bundleKey(ExactFileSystem& files, const std::string& path);

/// What the key of a file of this `stat` begins with: SIZE:SECONDS.NANOSECONDS: .
std::string bundleKeyStem(const struct stat& st);

/// What the key of a file of these facts begins with: SIZE:SECONDS.NANOSECONDS: .
std::string bundleKeyStem(const FileFacts& facts);

/// What tells the file of this `stat` from another put under its name since, or written
/// since: INODE:SIZE:SECONDS.NANOSECONDS of its modification time (not its change time,
/// which a chmod or a link changes too).
std::string listedFacts(const struct stat& st);

/// The identity of a file as its facts give it: INODE:SIZE:SECONDS.NANOSECONDS.
std::string fileIdentity(const FileFacts& facts);

}  // namespace pelna::unpack
