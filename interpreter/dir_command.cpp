// DIR: a directory listing in the DOS form.
//
//  Volume in drive C has no label
//  Volume Serial Number is 0803-2A1C
//  Directory of /home/user/project
//
// HELLO    C            37 12-22-26   6:08a
// SUB          <DIR>        12-22-26   6:08a
// a-long-name.text      120 12-22-26   6:08a
//         3 file(s)            157 bytes
//                       4096000 bytes free
//
// Names that fit the 8.3 form are shown in its two columns; longer ones as
// they are. "/B" lists the bare names only.
#include <cstdio>

#include "base/platform/host.h"
#include "interpreter/builtins.h"
#include "interpreter/dos_paths.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"
#include "interpreter/wildcards.h"

namespace {

// The name column: "NAME     EXT" when the name fits 8.3, else the name.
std::string name_column(const std::string& name) {
  std::size_t dot = name.rfind('.');
  bool fits = dot != 0 && name.find('.') == dot &&
              (dot == std::string::npos ? name.size() <= 8 : dot <= 8 && name.size() - dot - 1 <= 3);
  char column[32];
  if (!fits) return name.size() >= 12 ? name : name + std::string(12 - name.size(), ' ');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::snprintf(column, sizeof column, "%-8s %-3s", base.c_str(), ext.c_str());
  return column;
}

std::string entry_line(const std::string& name, const file_status& st) {
  platform::calendar_time t = platform::local_calendar_time(st.modified / 1000000000);
  int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char rest[96];
  if (st.is_directory)
    std::snprintf(rest, sizeof rest, "    <DIR>     ");
  else
    std::snprintf(rest, sizeof rest, " %13llu", static_cast<unsigned long long>(st.size));
  char when[48];
  std::snprintf(when, sizeof when, " %02d-%02d-%02d  %2d:%02d%c\n", t.month, t.day, t.year % 100,
                hour, t.minute, t.hour < 12 ? 'a' : 'p');
  return name_column(name) + rest + when;
}

// The pattern DIR lists for a name: a directory's contents, and "name.*"
// for a name without an extension.
std::string listing_pattern(const std::string& name) {
  if (name.empty()) return "*.*";
  if (host().stat_path(host_path(name)).is_directory) return name + "/*.*";
  if (split_directory(name).name.find('.') == std::string::npos) return name + ".*";
  return name;
}

std::string absolute_directory(const std::string& dir) {
  std::string cwd;
  host().current_directory(cwd);
  std::string d = host_path(dir);
  if (!d.empty() && d.back() == '/' && d.size() > 1) d.pop_back();
  if (d.empty()) return cwd;
  return d[0] == '/' ? d : cwd + "/" + d;
}

bool is_one_of(char c, std::string_view letters) { return letters.find(char(c | 0x20)) != std::string_view::npos; }

// Reads a word of DIR switches ("/b", "/-p", "/o:gn", "/ad", "/b/w") and
// notes whether it asks for bare names; false for a word that is a name.
// Only the DOS sort and attribute letters may follow /O and /A, so a POSIX
// path such as /opt/x stays a name.
bool read_dir_switches(std::string_view word, bool& bare) {
  bool asks_bare = bare;
  std::size_t i = 0;
  while (i < word.size()) {
    if (word[i++] != '/') return false;
    bool off = i < word.size() && word[i] == '-';
    if (off) ++i;
    if (i == word.size() || !is_one_of(word[i], "abcdefghijklmnopqrstuvwxyz")) return false;
    char letter = char(word[i++] | 0x20);
    std::string_view values = letter == 'o' ? "negsdc-" : letter == 'a' ? "hsdar-" : letter == 'c' ? "h" : "";
    if (!values.empty() && letter != 'c' && i < word.size() && word[i] == ':') ++i;
    while (i < word.size() && !values.empty() && is_one_of(word[i], values)) ++i;
    if (letter == 'b') asks_bare = !off;
  }
  bare = asks_bare;
  return !word.empty();
}

}  // namespace

void builtin_dir(std::string_view args) {
  bool bare = false;
  std::string name;
  while (true) {
    command_words w = split_command_name(args);
    if (w.name.empty()) break;
    args = w.args;
    if (!read_dir_switches(w.name, bare)) name = strip_quotes(w.name);
  }
  std::string pattern = listing_pattern(name);
  std::vector<std::string> entries = expand_dos_wildcard(pattern, false);
  if (entries.empty()) return report_dos_error("File not found");
  std::string directory = split_directory(pattern).directory;
  if (!bare)
    write_out("\n" + volume_lines(directory.empty() ? "." : directory) + " Directory of " +
              absolute_directory(directory) + "\n\n");
  unsigned long long bytes = 0;
  for (const std::string& entry : entries) {
    file_status st = host().stat_path(host_path(entry));
    if (!st.exists) continue;
    std::string shown = split_directory(entry).name;
    if (bare) {
      write_out(shown + "\n");
      continue;
    }
    if (!st.is_directory) bytes += st.size;
    write_out(entry_line(shown, st));
  }
  if (bare) return;
  char footer[160];
  auto free_bytes = static_cast<unsigned long long>(
      platform::free_disk_bytes(directory.empty() ? "." : host_path(directory)));
  std::snprintf(footer, sizeof footer, "%9zu file(s) %14llu bytes\n%39llu bytes free\n", entries.size(), bytes,
                free_bytes);
  write_out(footer);
}
