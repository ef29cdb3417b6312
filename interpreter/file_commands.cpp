// The commands on files and directories: COPY, DEL, REN, MD, RD, TYPE, DIR.
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/platform/host.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"
#include "interpreter/wildcards.h"

namespace {

// A command's words and switches ("/X" or "/-X": one letter after the
// slash, so that absolute POSIX paths stay names).
struct command_arguments {
  std::vector<std::string> names;
  std::string switches;  // the switch letters, lower case
};

bool is_switch(std::string_view word) {
  if (word.size() == 3 && word[0] == '/' && word[1] == '-') word.remove_prefix(1);
  return word.size() == 2 && word[0] == '/' && word[1] != '/' && word[1] != '.';
}

command_arguments read_arguments(std::string_view args) {
  command_arguments out;
  while (true) {
    command_words w = split_command_name(args);
    if (w.name.empty()) break;
    args = w.args;
    if (is_switch(w.name)) out.switches += char(w.name.back() | 0x20);
    else out.names.push_back(strip_quotes(w.name));
  }
  return out;
}

bool is_directory(const std::string& dos_name) {
  return host().stat_path(host_path(dos_name)).is_directory;
}

bool ends_in_separator(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

std::string last_component(const std::string& path) { return split_directory(path).name; }

// Copies everything readable from `from` to `to`; false (errno set) on a
// read or write error.
bool copy_bytes(int from, int to) {
  char buffer[65536];
  long n;
  while ((n = platform::read_some(from, buffer, sizeof buffer)) > 0)
    if (!platform::write_all(to, std::string_view(buffer, std::size_t(n)))) return false;
  return n == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  file_status sa = host().stat_path(host_path(a)), sb = host().stat_path(host_path(b));
  return sa.exists && sb.exists && sa.device == sb.device && sa.inode == sb.inode;
}

// The files a source name stands for: a device as itself, else its matches.
std::vector<std::string> copy_sources(const std::string& name) {
  if (device_of(name) != dos_device::none) return {name};
  if (is_directory(name)) return expand_dos_wildcard(name + (ends_in_separator(name) ? "*.*" : "\\*.*"), true);
  return expand_dos_wildcard(name, true);
}

// Opens a name as the user wrote it (a device name is the device) or, when
// it was found on disk or made from such a name, as a file.
int open_name(const std::string& name, platform::open_mode mode, bool as_written) {
  return as_written ? open_dos_file(name, mode) : open_disk_file(name, mode);
}

// Where a copy writes. A file on disk is written under a temporary name
// beside it (made with mkstemp) and renamed into place only when complete,
// so a copy that fails (a full disk) leaves the old file, or none, and
// never a truncated one. Devices, and names that are no regular file, are
// written directly.
class copy_output {
 public:
  // Opens the output for `target`; false after the message.
  bool open(const std::string& target, bool target_device) {
    if (target_device) return open_directly(target, true);
    final_path_ = host_path(target);
    file_status st = host().stat_path(final_path_);
    if (st.exists && !st.is_regular) return open_directly(target, false);
    unsigned mode = platform::new_file_mode();
    if (st.exists) {
      // A file that may not be written stays as it is, as on DOS.
      int probe = open_disk_file(target, platform::open_mode::append);
      if (probe < 0) return creation_error();
      platform::close_descriptor(probe);
      mode = st.mode & 07777;
      // Through a symbolic link the file it names is replaced, not the link.
      if (std::string real = platform::resolved_path(final_path_); !real.empty())
        final_path_ = real;
    }
    temp_path_ = split_directory(final_path_).directory + ".~copy-XXXXXX";
    fd_ = platform::make_temp_file(temp_path_);
    if (fd_ < 0) {
      temp_path_.clear();
      return creation_error();
    }
    platform::set_file_mode(fd_, mode);
    return true;
  }

  int fd() const { return fd_; }

  // Gives the output the times of the open file `times_from` (unless -1),
  // closes it and puts it in place; false after the message.
  bool commit(int times_from) {
    if (times_from >= 0) platform::copy_file_times(times_from, fd_);
    bool closed = platform::close_descriptor(fd_);
    fd_ = -1;
    if (!closed) return fail(errno);
    if (temp_path_.empty()) return true;
    if (!platform::rename_file(temp_path_, final_path_)) {
      host().remove_file(temp_path_);
      temp_path_.clear();
      return creation_error();
    }
    temp_path_.clear();
    return true;
  }

  // Drops a copy that failed with `error` (errno): the temporary file goes,
  // the destination stays as it was. Always false.
  bool fail(int error) {
    report_dos_error(write_error_message(error));
    if (fd_ >= 0) platform::close_descriptor(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) host().remove_file(temp_path_);
    temp_path_.clear();
    return false;
  }

  ~copy_output() {
    if (fd_ >= 0) platform::close_descriptor(fd_);
    if (!temp_path_.empty()) host().remove_file(temp_path_);
  }

 private:
  bool open_directly(const std::string& target, bool as_written) {
    fd_ = open_name(target, platform::open_mode::write, as_written);
    return fd_ >= 0 || creation_error();
  }

  static bool creation_error() {
    report_dos_error("File creation error");
    return false;
  }

  int fd_ = -1;
  std::string final_path_;
  std::string temp_path_;  // empty when writing directly
};

// Copies one file to `target`, keeping its modification time as DOS does.
// The flags tell whether each name is the device the user wrote.
bool copy_one(const std::string& source, bool source_device, const std::string& target, bool target_device) {
  int in = open_name(source, platform::open_mode::read, source_device);
  if (in < 0) {
    report_dos_error("File not found - " + source);
    return false;
  }
  copy_output out;
  bool ok = out.open(target, target_device);
  if (ok && !copy_bytes(in, out.fd())) ok = out.fail(errno);
  bool keep_times = !source_device && !target_device;
  if (ok) ok = out.commit(keep_times ? in : -1);
  platform::close_descriptor(in);
  return ok;
}

// COPY a+b+c target: the sources one after the other into one file.
int concatenate(const std::vector<std::string>& items, std::string target) {
  std::vector<std::string> sources;
  std::vector<bool> devices;
  for (const std::string& item : items) {
    std::vector<std::string> matches = copy_sources(item);
    if (matches.empty()) report_dos_error("File not found - " + item);
    sources.insert(sources.end(), matches.begin(), matches.end());
    devices.insert(devices.end(), matches.size(), device_of(item) != dos_device::none);
  }
  if (sources.empty()) return 0;
  bool target_device = target.empty() ? bool(devices[0]) : device_of(target) != dos_device::none;
  if (target.empty()) target = sources[0];
  if (is_directory(target) || ends_in_separator(target)) {
    target += "/" + last_component(sources[0]);
    target_device = false;
  }
  // The old contents of a later source would be gone by the time the
  // result replaces it; DOS warned and went on; here nothing is copied.
  for (std::size_t i = 1; i < sources.size(); ++i)
    if (same_file(sources[i], target) && !same_file(sources[0], target)) {
      report_dos_error("File cannot be copied onto itself");
      return 0;
    }
  // "copy a+b" appends b to a: a is read first, the result replaces it.
  copy_output out;
  if (!out.open(target, target_device)) return 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    write_out(sources[i] + "\n");  // DOS names each file it joins
    int in = open_name(sources[i], platform::open_mode::read, devices[i]);
    if (in < 0) continue;
    bool ok = copy_bytes(in, out.fd());
    int error = errno;
    platform::close_descriptor(in);
    if (!ok) return out.fail(error);
  }
  return out.commit(-1) ? 1 : 0;
}

// COPY source target, the source one name or a wildcard, the target a file,
// a directory or a wildcard name.
int copy_each(const std::string& source, const std::string& target) {
  std::vector<std::string> files = copy_sources(source);
  if (files.empty()) {
    report_dos_error("File not found - " + source);
    return 0;
  }
  std::string dest = target.empty() ? "." : target;
  bool into_directory = is_directory(dest) || ends_in_separator(dest);
  bool renaming = has_dos_wildcards(last_component(host_path(dest)));
  bool source_device = device_of(source) != dos_device::none;
  bool dest_device = device_of(dest) != dos_device::none;
  // A source standing for several files names each one as DOS does.
  bool list_names = has_dos_wildcards(source) || is_directory(source);
  int copied = 0;
  for (const std::string& file : files) {
    if (list_names) write_out(file + "\n");
    std::string name = last_component(host_path(file));
    std::string to = dest;
    if (into_directory) to = host_path(dest) + (ends_in_separator(dest) ? "" : "/") + name;
    else if (renaming) to = split_directory(host_path(dest)).directory + apply_rename_pattern(name, last_component(host_path(dest)));
    if (same_file(file, to)) {
      report_dos_error("File cannot be copied onto itself");
      continue;
    }
    // A name made from a file found on disk is a file; one made from a
    // device the user wrote ("copy con sub") stays that device, as on DOS.
    bool to_device = into_directory || renaming ? source_device && device_of(to) != dos_device::none : dest_device;
    if (copy_one(file, source_device, to, to_device)) ++copied;
  }
  return copied;
}

// Splits "a+b" and "a + b" into the items of a concatenation; the word after
// them is the target.
bool read_copy_operands(const std::vector<std::string>& words, std::vector<std::string>& items, std::string& target) {
  std::string joined;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    bool continues = i == 0 || words[i][0] == '+' || (!joined.empty() && joined.back() == '+');
    if (!continues) break;
    joined += words[i];
  }
  if (i < words.size()) target = words[i++];
  if (i < words.size()) return false;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t plus = joined.find('+', start);
    std::string item = joined.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (!item.empty()) items.push_back(item);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return true;
}

void print_copied(int count) {
  char line[64];
  std::snprintf(line, sizeof line, "%9d file(s) copied\n", count);
  write_out(line);
}

// Writes a file's bytes to standard output, up to an end-of-file mark (0x1A)
// as DOS does for text.
void type_file(const std::string& name, bool device) {
  int in = open_name(name, platform::open_mode::read, device);
  if (in < 0) return report_dos_error("File not found - " + name);
  // Typing the file that the output goes to ("type *.* > all") would read
  // back what it writes, growing the file until the disk is full.
  if (platform::same_regular_file(in, 1)) {
    platform::close_descriptor(in);
    return report_dos_error("File cannot be copied onto itself");
  }
  char buffer[65536];
  long n;
  while (!output_failed() && (n = platform::read_some(in, buffer, sizeof buffer)) > 0) {
    std::string_view chunk(buffer, std::size_t(n));
    std::size_t mark = chunk.find('\x1a');
    write_out(chunk.substr(0, mark));
    if (mark != std::string_view::npos) break;
  }
  platform::close_descriptor(in);
}

}  // namespace

// "copy /b name+,,": the DOS way to give files the current time. Each
// item before the commas is a name or a wildcard; the files keep their
// contents.
int touch_files(const std::vector<std::string>& items) {
  int touched = 0;
  for (const std::string& item : items) {
    if (device_of(item) != dos_device::none) continue;
    std::vector<std::string> files = copy_sources(item);
    if (files.empty()) report_dos_error("File not found - " + item);
    for (const std::string& file : files) {
      const char* failed_step = nullptr;
      if (platform::touch_file(host_path(file), failed_step))
        ++touched;
      else
        report_dos_error("Access denied - " + file);
    }
  }
  return touched;
}

bool only_commas(std::string_view word) {
  return word.find_first_not_of(',') == std::string_view::npos;
}

void builtin_copy(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.empty()) return report_dos_error("Required parameter missing");
  std::vector<std::string> items;
  std::string target;
  if (!read_copy_operands(a.names, items, target)) return report_dos_error("Too many parameters");
  if (items.empty()) return report_dos_error("Required parameter missing");
  if (items.size() > 1 && only_commas(items.back())) {
    items.pop_back();
    if (!target.empty()) return report_dos_error("Too many parameters");
    return print_copied(touch_files(items));
  }
  bool several = items.size() > 1;
  // A directory stands for all its files, so onto one file it concatenates.
  bool many_sources = has_dos_wildcards(items[0]) || is_directory(items[0]);
  bool wildcard_into_one_file = many_sources && !target.empty() && !is_directory(target) &&
                                !ends_in_separator(target) && !has_dos_wildcards(target);
  print_copied(several || wildcard_into_one_file ? concatenate(items, target) : copy_each(items[0], target));
}

namespace {

// Emptying a whole directory asks first, as DOS does; only an answer starting
// with Y goes ahead, so a run whose input is at its end deletes nothing.
bool confirm_delete_all() {
  write_out("All files in directory will be deleted!\nAre you sure (Y/N)?");
  flush_out();
  std::string answer;
  bool answered = read_input_line(answer);
  if (!platform::is_terminal(0)) write_out("\n");
  std::size_t first = answer.find_first_not_of(" \t");
  return answered && first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

}  // namespace

void builtin_del(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.empty()) return report_dos_error("Required parameter missing");
  for (const std::string& name : a.names) {
    if (device_of(name) != dos_device::none) continue;
    bool whole_directory = is_directory(name);
    std::string pattern = whole_directory ? name + "/*.*" : name;
    std::vector<std::string> files = expand_dos_wildcard(pattern, true);
    if (files.empty()) {
      report_dos_error("File not found");
      continue;
    }
    if ((whole_directory || split_directory(name).name == "*.*") && !confirm_delete_all()) continue;
    for (const std::string& file : files)
      if (!host().remove_file(host_path(file))) report_dos_error("Access denied");
  }
}

void builtin_ren(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.size() < 2) return report_dos_error("Required parameter missing");
  if (a.names.size() > 2) return report_dos_error("Too many parameters");
  const std::string& target = a.names[1];
  if (target.find_first_of("/\\") != std::string::npos) return report_dos_error("Invalid parameter");
  // Wildcards match files only, as on DOS; a directory is renamed by name.
  std::vector<std::string> sources = expand_dos_wildcard(a.names[0], has_dos_wildcards(a.names[0]));
  if (sources.empty()) return report_dos_error("File not found");
  for (const std::string& source : sources) {
    path_split parts = split_directory(host_path(source));
    std::string to = parts.directory + (has_dos_wildcards(target) ? apply_rename_pattern(parts.name, target) : target);
    if (host().stat_path(to).exists || !platform::rename_file(host_path(source), to))
      report_dos_error("Duplicate file name or file not found");
  }
}

void builtin_md(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.empty()) return report_dos_error("Required parameter missing");
  for (const std::string& name : a.names)
    if (!platform::make_directory(host_path(name))) report_dos_error("Unable to create directory");
}

void builtin_rd(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.empty()) return report_dos_error("Required parameter missing");
  for (const std::string& name : a.names)
    if (!platform::remove_directory(host_path(name)))
      report_dos_error("Invalid path, not directory,\nor directory not empty");
}

void builtin_type(std::string_view args) {
  command_arguments a = read_arguments(args);
  if (a.names.empty()) return report_dos_error("Required parameter missing");
  for (const std::string& name : a.names) {
    if (device_of(name) != dos_device::none) {
      type_file(name, true);
      continue;
    }
    std::vector<std::string> files = expand_dos_wildcard(name, has_dos_wildcards(name));
    if (files.empty()) report_dos_error("File not found - " + name);
    for (const std::string& file : files) {
      if (is_directory(file)) report_dos_error("Access denied");
      else type_file(file, false);
    }
  }
}
