#pragma once
// The process's time zone, read once.

namespace pelna {

/// Sets TZ, when unset, to what unset stands for (":/etc/localtime") and reads the zone:
/// the same zone, but the C library then reads it once, where with TZ unset it reads it
/// again at every localtime() (freeing and copying its name each time, on every thread).
/// Call it before the process starts threads or children; they inherit it.
void readTimeZoneOnce();

}  // namespace pelna
