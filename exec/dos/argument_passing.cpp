#include "exec/dos/argument_passing.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/platform/host.h"
#include "base/switch_values.h"
#include "base/temp_files.h"
#include "exec/dos/dos_args.h"
#include "exec/dos/program_search.h"

namespace {

variable_value_lookup variable_value = nullptr;

// How much of a program file is searched for the "_argc" marker.
constexpr std::size_t marker_search_bytes = 32752;

bool is_native_image(const char* bytes, std::size_t count) {
  return (count >= 4 && std::memcmp(bytes, "\177ELF", 4) == 0) ||
         (count >= 2 && bytes[0] == '#' && bytes[1] == '!');
}

// The arguments after the program name, quoted as on a tail, one blank
// between them: the response file's text.
std::string response_text(const std::vector<std::string>& argv) {
  std::string text;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (i > 1) text += ' ';
    text += quote_dos_argument(argv[i]);
  }
  return text;
}

bool write_response_file(command_tail& tail, const std::vector<std::string>& argv) {
  std::string path = write_launch_file(response_text(argv), tail.error);
  if (path.empty()) return false;
  if (switches.debug) std::printf("Using temporary file \"%s\" for arguments.\n", path.c_str());
  tail.response_file = path;
  tail.text = "@" + path;
  return true;
}

// Low byte first, whatever the host's byte order: 4C 01 reads as 0x014C.
unsigned read_word(const unsigned char* b) { return unsigned(b[0]) | unsigned(b[1]) << 8; }

}  // namespace

std::string write_launch_file(std::string_view text, int& error) {
  std::string path = platform::temp_directory();
  if (path.empty() || path.back() != '/') path += '/';
  path += "makeXXXXXX";
  error = platform::create_temp_file(path, text);
  if (error != 0) {
    errno = error;
    report_system_error("", path.c_str());
    return {};
  }
  add_temp_file(path);
  return path;
}

command_tail build_command_tail(const std::string& program, const std::vector<std::string>& argv,
                                const std::string& batch_interpreter) {
  command_tail tail;
  tail.program = program;
  const bool batch = is_batch_name(program);
  // For a batch file the count starts at 3 for " /c", and argv[0] is included because the
  // interpreter needs the batch file's own name.
  std::size_t first = 1, length = 0;
  if (batch) {
    tail.program = batch_interpreter;
    first = 0;
    length = 3;
  }
  // Each argument costs its quoted size plus one blank. Counting stops once the limit is passed,
  // so a huge list is not quoted to its end.
  for (std::size_t i = first; i < argv.size() && length <= command_tail_limit; ++i)
    length += 1 + quote_dos_argument(argv[i]).size();
  if (length <= command_tail_limit) {
    if (batch) tail.text = " /c";
    for (std::size_t i = first; i < argv.size(); ++i) append_dos_argument(tail.text, argv[i]);
    tail.whole_tail = batch;
    tail.ok = true;
    return tail;
  }
  // Stands unless a protocol below succeeds; a response file that cannot be written replaces it
  // with its own error.
  tail.error = E2BIG;
  if (batch) return tail;
  switch (choose_argument_method(program)) {
    case method_environment:
      if (switches.debug) std::puts("Using environment for arguments.");
      tail.environment_form = true;
      tail.ok = true;
      break;
    case method_response_file:
      tail.ok = write_response_file(tail, argv);
      break;
    case method_none:
      break;
  }
  if (tail.ok) tail.error = 0;
  return tail;
}

argument_method choose_argument_method(const std::string& program) {
  std::string_view base = dos_base_name(program);
  // The variables are asked before the file is opened, so a listing overrides what the file's
  // bytes would say, and ENVARGS wins when both name the program.
  if (program_listed_in("ENVARGS", base)) return method_environment;
  if (program_listed_in("ATFILEARGS", base)) return method_response_file;
  std::FILE* file = std::fopen(program.c_str(), "rb");
  if (!file) return method_none;
  argument_method method = method_none;
  if (is_extended_image(file)) {
    method = method_environment;
  } else {
    std::vector<char> bytes(marker_search_bytes);
    std::size_t count =
        std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    // After a read error the partial bytes are discarded, and with a count of 0 both tests below
    // fail.
    if (std::ferror(file)) count = 0;
    if (is_native_image(bytes.data(), count) || contains_marker(bytes.data(), count, "_argc"))
      method = method_environment;
  }
  std::fclose(file);
  return method;
}

void set_variable_value_lookup(variable_value_lookup lookup) { variable_value = lookup; }

bool program_listed_in(std::string_view variable, std::string_view base_name) {
  const std::string* value = variable_value ? variable_value(variable) : nullptr;
  if (!value) return false;
  std::string_view items = *value;
  while (!items.empty()) {
    std::size_t colon = items.find(':');
    // Without a colon, substr takes the whole rest, so the last item is compared too. An empty
    // base name matches nothing, not even the empty item in "a::b".
    if (items.substr(0, colon) == base_name && !base_name.empty()) return true;
    if (colon == std::string_view::npos) break;
    items.remove_prefix(colon + 1);
  }
  return false;
}

bool is_extended_image(std::FILE* file) {
  unsigned char header[6];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(header, 1, 6, file) != 6) return false;
  if (header[0] != 'M' || header[1] != 'Z') return false;
  long image_size = long(read_word(header + 4)) * 512;
  // The header counts 512-byte pages, the last perhaps partly used: 3 pages with 100 bytes in the
  // last give 1536 - 512 + 100 = 1124. A zero here means the last page is full, so 1536 stands.
  if (unsigned last_page = read_word(header + 2)) image_size = image_size - 512 + long(last_page);
  unsigned char word[2];
  if (image_size < 0 || std::fseek(file, image_size, SEEK_SET) != 0 ||
      std::fread(word, 1, 2, file) != 2)
    return false;
  unsigned magic = read_word(word);
  return magic == 0x010B || magic == 0x014C;
}

bool contains_marker(const char* bytes, std::size_t count, std::string_view text) {
  std::string_view haystack(bytes, count);
  std::string marker(text);
  // The zero byte becomes part of the search, so "_argcount" does not match "_argc".
  marker += '\0';
  return haystack.find(marker) != std::string_view::npos;
}

bool build_environment_block(environment_block& block, char* const* envp,
                             const std::vector<std::string>& argv, bool environment_form,
                             std::size_t limit) {
  block.arguments.clear();
  block.entries.clear();
  block.size = sizeof(char*);
  for (char* const* e = envp; e && *e; ++e) {
    block.entries.push_back(*e);
    block.size += std::strlen(*e) + 1 + sizeof(char*);
  }
  if (environment_form) {
    block.arguments.push_back(format_text("_argc=%zu", argv.size()));
    for (std::size_t i = 0; i < argv.size(); ++i)
      block.arguments.push_back(format_text("_argv%zu=", i) + argv[i]);
    for (std::string& a : block.arguments) block.entries.push_back(a.data());
    // The entries leave the environment and become the argument vector, so
    // they count as its strings, without the names, and its end.
    block.size += sizeof(char*);
    for (const std::string& a : argv) block.size += a.size() + 1 + sizeof(char*);
  }
  block.entries.push_back(nullptr);
  return block.size <= limit;
}

child_arguments child_invocation(const command_tail& tail, const environment_block& block) {
  child_arguments child;
  if (tail.environment_form) {
    // The protocol's entries become the vector and leave the environment.
    for (char* const* e = block.entries.data(); *e; ++e) {
      const char* entry = *e;
      if (std::strncmp(entry, "_argc=", 6) == 0) {
        // The count must come before the numbered entries, because an index beyond the current
        // size is dropped. Inherited entries of this form are consumed as well, but this launch's
        // entries stand last in the block and overwrite them.
        child.argv.resize(std::strtoul(entry + 6, nullptr, 10));
        continue;
      }
      if (std::strncmp(entry, "_argv", 5) == 0) {
        char* after = nullptr;
        unsigned long index = std::strtoul(entry + 5, &after, 10);
        // A name without digits directly followed by '=', such as "_argvx=1", is an ordinary
        // variable and stays in the environment.
        if (after != entry + 5 && *after == '=') {
          if (index < child.argv.size()) child.argv[index] = after + 1;
          continue;
        }
      }
      child.envp.push_back(*e);
    }
    if (child.argv.empty()) child.argv.emplace_back();
    child.argv[0] = tail.program;
  } else {
    // Leaves out the block's terminating null, which is added again at the end; the block must
    // therefore have been built already.
    child.envp.assign(block.entries.begin(), block.entries.end() - 1);
    child.argv.push_back(tail.program);
    if (tail.whole_tail) {
      // The interpreter gets the tail as a single argument without its leading blank: " /c a.bat
      // x" becomes "/c a.bat x".
      child.argv.push_back(tail.text.substr(tail.text.empty() ? 0 : 1));
    } else {
      for (std::string& a : split_dos_arguments(tail.text)) child.argv.push_back(std::move(a));
    }
  }
  child.envp.push_back(nullptr);
  return child;
}
