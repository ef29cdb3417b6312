// Program search with DOS extension probing, shared by the program launch
// and the bundled command.com.
//
// A name with an extension is looked for as written. A name without one is
// looked for as name plus each of three extensions, then as the bare name,
// which must be an executable regular file (a native program). The written
// name and the extension forms are tried in the current directory, then in
// each element of the search list; the bare name only along the list. The
// list splits at ':' and an empty element is the current directory. A name
// holding a directory separator ('/' or '\', which count alike) is tried only
// at the path written.
#pragma once

#include <string>
#include <string_view>

// The order in which the forms are tried.
enum class search_order {
  // Each extension form through every directory before the next form:
  // .exe, .com, .bat (the order of the program launch).
  launch_order,
  // Every form in one directory before the next directory: .com, .exe,
  // .bat (the order of COMMAND.COM).
  command_com_order,
};

// Whether the last component of `name` has an extension: a '.' that is not
// its first character.
bool has_dos_extension(std::string_view name);

// What follows the last '/', '\' or ':' of `path`.
std::string_view dos_base_name(std::string_view path);

// Whether `path` names a batch file (ends in ".bat", in any case).
bool is_batch_name(std::string_view path);

// Looks for the program `name` along `path_list` (the value of PATH, or
// empty). Returns the path found, spelt with '/' separators and with the
// directory prefix of the list element (none for the current directory), or
// "" when nothing was found.
std::string search_dos_program(std::string_view name, std::string_view path_list,
                               search_order order = search_order::launch_order);

// The native-program step alone: `name` as an executable regular file in
// the directories of `path_list` (an empty element is the current
// directory). Returns the path found, or "".
std::string search_along_path(std::string_view name, std::string_view path_list);
