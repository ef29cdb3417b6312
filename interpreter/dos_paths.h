// File names as command.com users write them: '\' and '/' both separate, and
// the device names NUL and CON (any case, with or without a colon or an
// extension, in any directory) stand for the null device and the console.
// The console is the standard input and output the interpreter started with,
// so "copy con x" reads the input of the run and "> con" reaches its output
// even inside a redirection.
#pragma once

#include <string>
#include <string_view>

#include "base/platform/host.h"

enum class dos_device { none, nul, con };

// The one drive the interpreter shows: the host's file tree, its current
// directory that of the process.
inline constexpr char dos_drive_letter = 'C';

// Whether a word is a drive name, a letter and ':' ("c:", "D:").
bool is_drive_name(std::string_view word);
// Whether a drive name is the one drive.
bool is_the_drive(std::string_view word);

// The error for a drive other than the one there is.
inline constexpr const char* invalid_drive_message = "Invalid drive";

// The device a name stands for.
dos_device device_of(std::string_view name);

// The name with '\' turned into '/'.
std::string host_path(std::string_view name);

// Remembers the console descriptors (duplicates of 0, 1 and 2,
// close-on-exec). Called once at start-up.
void remember_console();

// The descriptor the console's input is read from: the interpreter reads its
// own lines there, also while CTTY NUL holds.
int console_input();

// CTTY: `to_null` puts the null device on standard input, output and error,
// else the console again. False when the null device cannot be opened.
bool set_console_to_null(bool to_null);

// Opens a name (close-on-exec; mode 0666 less the umask when created): NUL
// opens the null device, CON a duplicate of the console descriptor for input
// or output as `mode` asks (never truncating the console's file). Returns
// the descriptor, or -1 with errno set.
int open_dos_file(std::string_view name, platform::open_mode mode);

// Opens a file on disk by its name ('\' turned into '/'), never a device:
// for names found in a directory or made from one ("con.h" matched by
// "*.h" is a file there).
int open_disk_file(std::string_view name, platform::open_mode mode);
