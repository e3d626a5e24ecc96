#pragma once
// The real platform on Linux: case-insensitive names, a UTF-8 terminal, the local clock,
// and the command interpreter started as a program of its own (platform/process.h). Each
// part has a header of its own; this one brings them all.

#include "platform/clock_posix.h"
#include "platform/commands_posix.h"
#include "platform/console_posix.h"
#include "platform/file_posix.h"
#include "platform/file_system_posix.h"
#include "platform/names_posix.h"
#include "platform/rename_no_replace.h"
