// Device names and separators of command.com file names.
#include "interpreter/dos_paths.h"

#include "base/platform/host.h"

namespace {

int console_in = 0;
int console_out = 1;
int console_err = 2;

bool equals_lower(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i]) != lower[i]) return false;
  return true;
}

// When no duplicate can be made the original number is kept, and the console then follows whatever
// is put on that descriptor.
int keep_duplicate(int fd) {
  int copy = platform::duplicate_descriptor(fd, 10);
  return copy < 0 ? fd : copy;
}

}  // namespace

// Strips the directory, then one trailing colon, then everything from the first dot:
// "C:\DEV\nul.txt" is reduced to "nul" and "CON:" to "CON".
dos_device device_of(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (equals_lower(name, "nul")) return dos_device::nul;
  if (equals_lower(name, "con")) return dos_device::con;
  return dos_device::none;
}

std::string host_path(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool is_drive_name(std::string_view word) {
  return word.size() == 2 && word[1] == ':' &&
         ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
}

bool is_the_drive(std::string_view word) {
  // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43); this works because is_drive_name has
  // already required a letter.
  return is_drive_name(word) && (word[0] & ~0x20) == dos_drive_letter;
}

// Must run before anything is redirected, or the redirected files would be remembered as the
// console.
void remember_console() {
  console_in = keep_duplicate(0);
  console_out = keep_duplicate(1);
  console_err = keep_duplicate(2);
}

int console_input() { return console_in; }

bool set_console_to_null(bool to_null) {
  // Opened before any descriptor changes, so a failure leaves the console as it was. One
  // descriptor serves input and both outputs, hence read_write.
  int null_device = to_null ? open_dos_file("nul", platform::open_mode::read_write) : -1;
  if (to_null && null_device < 0) return false;
  const int console[3] = {console_in, console_out, console_err};
  for (int fd = 0; fd < 3; ++fd) platform::duplicate_onto(to_null ? null_device : console[fd], fd);
  // The null device may itself have been opened as 0, 1 or 2 if that number was free; closing it
  // then would close a standard stream.
  if (null_device > 2) platform::close_descriptor(null_device);
  return true;
}

int open_dos_file(std::string_view name, platform::open_mode mode) {
  switch (device_of(name)) {
    case dos_device::nul:
      // Never created or truncated: read_write rather than write.
      return platform::open_file(
          "/dev/null", mode == platform::open_mode::read ? mode : platform::open_mode::read_write);
    case dos_device::con:
      // A duplicate, so the caller can close its descriptor like any other while the console stays
      // open.
      return platform::duplicate_descriptor(
          mode == platform::open_mode::read ? console_in : console_out, 3);
    case dos_device::none:
      break;
  }
  return open_disk_file(name, mode);
}

int open_disk_file(std::string_view name, platform::open_mode mode) {
  return platform::open_file(host_path(name), mode);
}
