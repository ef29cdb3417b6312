// How a program's arguments reach it: the DOS command tail (126 characters
// at most), and for longer lists the environment form ("_argc", "_argv0",
// ...) or a response file named on the tail as "@path".
//
// A launch goes in three steps, all before the child starts:
//   1. build_command_tail: the tail, or the choice of a long-list protocol
//      (a response file is written then; its owner deletes it after the
//      child ended);
//   2. build_environment_block: the child environment, with the "_argc"
//      entries appended in the environment form;
//   3. child_invocation: what the host's spawner hands the child. A POSIX
//      program reads no DOS tail, so the tail is split back by the Microsoft
//      runtime rules; the environment form arrives as the exact argument
//      vector, its entries taken out of the environment again.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The longest tail, counting one leading blank per argument and the quotes.
inline constexpr std::size_t command_tail_limit = 126;

enum argument_method { method_none = 0, method_environment = 1, method_response_file = 2 };

// How one launch passes its arguments: the tail, or the long-list protocol
// chosen instead.
struct command_tail {
  bool ok = false;      // false: the arguments cannot be passed
  std::string program;  // what runs: the program, or a batch file's interpreter
  std::string text;     // " a b", " /c name a b", "@path", or "" in the environment form
  bool environment_form = false;
  bool whole_tail = false;    // a batch file's interpreter reads the tail as written
  std::string response_file;  // made for this launch (listed as a temporary file); "" none
  int error = 0;              // errno when !ok
};

// The tail for the program found at `program` (argv[0] as the command wrote
// it). A batch file (".bat" in any case) runs through `batch_interpreter`
// with " /c", its own name and the arguments, and fails when that is too
// long; a long list for any other program takes choose_argument_method's
// protocol, and fails when there is none.
command_tail build_command_tail(const std::string& program, const std::vector<std::string>& argv,
                                const std::string& batch_interpreter);

// A file for one launch (a response file, a shell's script): made with
// mkstemp in the temporary directory as "make" and six characters, holding
// `text`, and listed as a temporary file. Its path, or "" (reported, the
// reason in `error`) when it cannot be made.
std::string write_launch_file(std::string_view text, int& error);

// The protocol a program takes for a long list: listed by base name in
// ENVARGS or ATFILEARGS (':'-separated), or by its file: a DOS image with an
// a.out or COFF part, a native program (ELF image or "#!" script), or a file
// that holds the text "_argc" with its zero byte in its first 32752 bytes.
argument_method choose_argument_method(const std::string& program);

// Whether the make variable `variable` lists `base_name` among its
// ':'-separated items (exactly, case included).
bool program_listed_in(std::string_view variable, std::string_view base_name);

// How the launch reads a make variable's value (null: undefined). The
// variables live above this floor, so the command-line builder installs the
// lookup; until then no program is listed.
using variable_value_lookup = const std::string* (*)(std::string_view name);
void set_variable_value_lookup(variable_value_lookup lookup);

// A DOS "MZ" image whose loader is followed by an a.out (0x010B) or COFF
// (0x014C) image.
bool is_extended_image(std::FILE* file);

// Whether `text` followed by a zero byte lies within the `count` bytes.
bool contains_marker(const char* bytes, std::size_t count, std::string_view text);

// The environment a child receives. `entries` is null-terminated and points
// into the inherited environment and into `arguments`, so the block must not
// outlive either.
struct environment_block {
  std::vector<std::string> arguments;  // "_argc=N", "_argv0=...", ... (environment form)
  std::vector<char*> entries;
  // Bytes of strings and pointers the child receives: the environment and,
  // in the environment form, the argument vector its entries turn into.
  std::size_t size = 0;
};

// Builds the child environment, with the "_argc" entries in the environment
// form; false when the block would exceed `limit` bytes.
bool build_environment_block(environment_block& block, char* const* envp,
                             const std::vector<std::string>& argv, bool environment_form,
                             std::size_t limit);

// What the host's spawner hands the child: its argument vector and
// environment.
struct child_arguments {
  std::vector<std::string> argv;  // argv[0] is the program path
  std::vector<char*> envp;        // null-terminated, pointing into the block
};
child_arguments child_invocation(const command_tail& tail, const environment_block& block);
