// Search paths: the directories where a file not found under its own name may
// be, from `vpath PATTERN DIRS` lines (for matching names) and from VPATH
// (for every name). A list keeps only the directories that exist when it is
// made; elements are separated by ';', ':' or blanks, except the ':' of a
// DOS drive ("C:/src", "c:\src": a single letter, ':', then a separator).
//
// Protocol: `define_search_path` while reading; `build_search_paths` once
// after reading (fixes the order and the general path); then lookups.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/host.h"

// One list of directories for one pattern ("%" for the general path).
// `directories` point at the directory cache's own names.
struct search_path {
  search_path* next = nullptr;
  std::string pattern;
  std::size_t pattern_percent = std::string::npos;  // offset of the '%', npos: none
  std::size_t pattern_length = 0;
  std::vector<const char*> directories;
  std::size_t longest_directory = 0;
};

struct search_path_state {
  search_path* search_path_list = nullptr;     // vpath paths
  search_path* general_search_path = nullptr;  // from VPATH, or none
};
extern search_path_state search_paths;

// Frees every path (tests, fuzzing).
void reset_search_paths();

// vpath PATTERN DIRS (both given), vpath PATTERN (no text: forget that
// pattern's paths), vpath (neither: forget all).
void define_search_path(std::optional<std::string_view> pattern,
                        std::optional<std::string_view> directories);

// Puts the vpath paths in the order written and makes the general path from
// $(strip $(VPATH)).
void build_search_paths();

// On success replaces `name` by the path found and, when `time` is given,
// stores the file's modification time (0 when accepted because the makefiles
// mention it). False leaves everything unchanged.
bool find_in_search_paths(std::string& name, file_time* time);

// One path's directories tried for `name`, as `find_in_search_paths` does.
bool search_one_path(const search_path* path, std::string& name, file_time* time);

// The "# VPATH Search Paths" section of the data-base printout.
void print_search_paths();
