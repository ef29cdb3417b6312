#include "reader/reader.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal_signal.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/platform/host.h"
#include "base/switch_values.h"
#include "base/text_utils.h"
#include "reader/conditionals.h"
#include "reader/directives.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "reader/rule_line.h"
#include "language/tilde.h"
#include "base/dir_cache.h"

namespace {

// Makefiles being read at once (each include nests one more). A makefile
// that includes itself without a guard would otherwise nest until the stack
// or the descriptors run out, and one that includes itself twice would branch
// at every level; past this depth the run stops. Real makefiles nest a few
// levels; a self-including one does the work of every level again on top of
// what the levels before it added (values grown by `+=`, rules), so its cost
// rises with the square of the depth or faster: 200 keeps that to well under
// a second and a few hundred MB, where 1000 took minutes or 4 GB.
constexpr unsigned max_open_makefiles = 200;

constexpr const char* default_makefile_names[] = {"TAVmakefile", "makefile", "Makefile"};
constexpr const char* default_include_directories[] = {"./include", "/usr/tav/include",
                                                       "/usr/local/include", "/usr/include"};

// The reader's state over all makefiles of a run.
struct reader_state {
  dep_link* makefiles_read = nullptr;  // newest first
  std::vector<std::string> include_directories;
  unsigned makefiles_opened = 0;
  unsigned makefiles_being_read = 0;
  // Each logical line is examined in a copy, shared by all makefiles.
  std::vector<char> copy_buffer;
};
reader_state reader;

void print_reading_banner(const char* name, unsigned flags) {
  std::printf("Reading makefile `%s'", name);
  if (flags & makefile_no_default_goal) std::fputs(" (no default goal)", stdout);
  if (flags & makefile_included) std::fputs(" (search path)", stdout);
  if (flags & makefile_optional) std::fputs(" (don't care)", stdout);
  if (flags & makefile_no_tilde) std::fputs(" (no ~ expansion)", stdout);
  std::fputs("...\n", stdout);
  std::fflush(stdout);
}

// Opens the makefile, searching the include directories for flag 2; the
// name becomes the path that opened.
std::FILE* open_makefile(std::string& name, unsigned flags) {
  if (reader.makefiles_being_read >= max_open_makefiles)
    report_fatal_at_reading("%s: makefiles included too deeply (%u open)", name.c_str(),
                            max_open_makefiles);
  std::FILE* f = host().open_for_reading(name);
  if (f || !(flags & makefile_included) || name[0] == '/') return f;
  // The error to report: the first one saying that a file is there but
  // could not be opened, else the first one.
  int first_error = errno;
  auto keep_error = [&first_error](int error) {
    bool missing = first_error == ENOENT || first_error == ENOTDIR;
    if (missing && error != ENOENT && error != ENOTDIR) first_error = error;
  };
  for (const std::string& dir : reader.include_directories) {
    std::string joined = join3(dir, "/", name);
    if ((f = host().open_for_reading(joined)) != nullptr) {
      name = joined;
      return f;
    }
    keep_error(errno);
  }
  errno = first_error;
  return nullptr;
}

file_node* enter_makefile(const std::string& name, unsigned flags) {
  file_node* f = find_file(name);
  if (!f) {
    f = add_file(name);
    if (flags & makefile_optional) f->missing_ok = true;
  }
  dep_link* d = new dep_link;
  d->dep_file = f;
  d->makefile_bits = static_cast<unsigned char>(flags);
  d->next = reader.makefiles_read;
  reader.makefiles_read = d;
  return f;
}

// The line to examine: a copy of the logical line with continuations joined,
// the comment removed and leading white space other than tabs skipped.
char* prepare_copy(makefile_reading& m) {
  if (reader.copy_buffer.size() < m.line.size) reader.copy_buffer.resize(m.line.size);
  char* copy = reader.copy_buffer.data();
  std::memcpy(copy, m.line.text(), m.line.length + 1);
  join_continuations(copy);
  strip_comment(copy);
  while (*copy && *copy != '\t' && std::isspace(static_cast<unsigned char>(*copy))) ++copy;
  return copy;
}

// A line starting with a tab while a rule is pending: one of its commands.
bool read_command_line(makefile_reading& m, bool starts_with_tab) {
  if (!starts_with_tab || !m.rule.active) return false;
  add_command_line(m.rule, std::string_view(m.line.text(), m.line.length), m.line_number);
  return true;
}

// A tab line that is no command and no assignment: blank, or an error.
bool read_stray_tab_line(makefile_reading& m, const char* copy, bool starts_with_tab) {
  if (!starts_with_tab) return false;
  if (*skip_blanks(copy))
    report_fatal_at_line(m.name, m.line_number, "commands commence before first target");
  return true;
}

void read_rule_line(makefile_reading& m) {
  m.finish_rule();
  parse_rule_line(m.rule, m.line.text(), m.name, m.line_number);
}

// Recognises one logical line, in the fixed order of the language.
void read_line(makefile_reading& m) {
  char* copy = prepare_copy(m);
  bool starts_with_tab = m.line.text()[0] == '\t';
  if (!*copy && !starts_with_tab) return;
  if (read_conditional_line(m, copy) || read_endef_line(m, copy) || read_define_line(m, copy) ||
      read_override_line(m, copy))
    return;
  if (m.ignoring) return;
  if (read_command_line(m, starts_with_tab) || read_export_line(m, copy) ||
      read_include_line(m, copy) || read_vpath_line(m, copy) || read_assignment_line(m, copy) ||
      read_stray_tab_line(m, copy, starts_with_tab))
    return;
  read_rule_line(m);
}

void read_makefile(makefile_reading& m) {
  for (;;) {
    m.line_number += m.lines_consumed;
    m.lines_consumed = read_logical_line(m.line, m.source, m.name, m.line_number);
    if (m.lines_consumed == 0) break;
    check_fatal_signal();
    read_line(m);
  }
  if (conditional_depth() != 0) report_fatal_at_line(m.name, m.line_number, "missing `endif'");
  m.finish_rule();
}

void load_default_makefile() {
  for (const char* name : default_makefile_names) {
    if (!file_exists(name)) continue;
    if (load_one_makefile(name, 0) == 0) report_system_error("", name);
    return;
  }
  // None exists: each is still a makefile that rules may create.
  dep_link** tail = &reader.makefiles_read;
  while (*tail) tail = &(*tail)->next;
  for (const char* name : default_makefile_names) {
    dep_link* d = new dep_link;
    d->dep_file = add_file(name);
    d->dep_file->missing_ok = true;
    d->makefile_bits = makefile_optional;
    *tail = d;
    tail = &d->next;
  }
}

void load_makefiles_variable() {
  int warn = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  std::string names = expand_to_new("$(MAKEFILES)");
  switches.warn_undefined_variables = warn;
  std::string_view rest = names;
  for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
    load_one_makefile(std::string(word).c_str(),
                      makefile_no_default_goal | makefile_included | makefile_optional);
}

// The caller owns the chain from here on (the driver deletes its links as
// it remakes the makefiles).
dep_link* hand_over_makefiles_read() {
  dep_link* chain = reader.makefiles_read;
  reader.makefiles_read = nullptr;
  return chain;
}

}  // namespace

int load_one_makefile(const char* given_name, unsigned flags) {
  if (switches.debug) print_reading_banner(given_name, flags);
  std::string name = given_name;
  if (name.empty()) {
    // No file has an empty name, and no record may carry one.
    errno = ENOENT;
    return 0;
  }
  std::string expanded;
  if (!(flags & makefile_no_tilde) && name[0] == '~' && expand_tilde(name, expanded))
    name = expanded;
  std::FILE* file = open_makefile(name, flags);
  int open_error = errno;
  file_node* record = enter_makefile(name, flags);
  if (!file) {
    errno = open_error;
    return 0;
  }
  ++reader.makefiles_opened;
  // Closed also when a fatal report unwinds the reading (the fuzzing
  // harnesses go on after one).
  struct closer {
    std::FILE* file;
    ~closer() { std::fclose(file); }
  } closing{file};
  makefile_reading m;
  m.name = record->name.c_str();
  m.flags = flags;
  m.source.file = file;
  reading_file_name = m.name;
  reading_line_number = &m.line_number;
  ++reader.makefiles_being_read;
  read_makefile(m);
  --reader.makefiles_being_read;
  reading_file_name = nullptr;
  reading_line_number = nullptr;
  return 1;
}

dep_link* load_makefiles(string_list* files) {
  if (switches.debug) {
    std::puts("Reading makefiles...");
    std::fflush(stdout);
  }
  load_makefiles_variable();
  if (!files) {
    load_default_makefile();
    return hand_over_makefiles_read();
  }
  for (const char*& name : files->items) {
    dep_link* before = reader.makefiles_read;
    if (load_one_makefile(name, 0) == 0) report_system_error("", name);
    // Its own element is the oldest one added since: the makefiles it
    // included went in front of it.
    dep_link* own = reader.makefiles_read;
    if (own == before) continue;
    while (own->next != before) own = own->next;
    // A copy: the record's name is rewritten in place if a search path
    // renames it, and the restart reads these entries after that.
    name = strdup_or_die(own->dep_file->name.c_str());
  }
  return hand_over_makefiles_read();
}

void set_include_directories(string_list* dirs) {
  std::vector<std::string>& out = reader.include_directories;
  out.clear();
  auto keep_if_directory = [&](std::string name) {
    if (host().stat_path(name).is_directory) out.push_back(std::move(name));
  };
  if (dirs)
    for (const char* dir : dirs->items) {
      std::string expanded;
      keep_if_directory(dir[0] == '~' && expand_tilde(dir, expanded) ? expanded : std::string(dir));
    }
  for (const char* dir : default_include_directories) keep_if_directory(dir);
  for (std::string& dir : out)
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
}

const std::vector<std::string>& include_directories() { return reader.include_directories; }

bool any_makefile_opened() { return reader.makefiles_opened != 0; }

void reset_reader() {
  for (dep_link* d = reader.makefiles_read; d;) {
    dep_link* next = d->next;
    delete d;
    d = next;
  }
  reader.makefiles_read = nullptr;
  reader.makefiles_opened = 0;
  // A test that ended inside a makefile (a fatal report) left it counted.
  reader.makefiles_being_read = 0;
  reader.include_directories.clear();
  reset_conditionals();
}
