// Reads an arbitrary makefile as the driver does (after the built-in
// suffixes, rules and variables), runs the steps that follow reading, and
// prints the data base.
//
// Two variants of the input must read exactly as it does: the same text with
// DOS line ends, and the text followed by a 0x1A byte and anything at all.
// The data-base printout and the messages of each run are compared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/builtin_rules.h"
#include "driver/printout.h"
#include "fuzz/fuzz_support.h"
#include "language/file_table.h"
#include "reader/reader.h"
#include "rules/pattern_rules.h"
#include "rules/search_path.h"

namespace {

// A dot name, so that `include *` does not read the makefile itself (which,
// named twice, nests exponentially up to the nesting limit).
constexpr const char* makefile_name = ".fuzz.mk";

// The start-up settings a makefile asks for on its first line, "#!" and
// option letters (see start_data_base); the line is a comment to the reader.
std::string_view options_of(std::string_view makefile) {
  if (!makefile.starts_with("#!")) return {};
  std::string_view rest = makefile.substr(2);
  return rest.substr(0, rest.find_first_of("\r\n"));
}

void write_file(const char* name, std::string_view text) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// What one reading printed, time stamps left out, and how it ended. A line
// "#--" splits the input: what follows it is the file inc2.mk, for the
// makefile to include.
std::string read_and_print(std::string_view input) {
  std::string_view makefile = input, included;
  if (std::size_t mark = input.find("\n#--"); mark != input.npos) {
    makefile = input.substr(0, mark + 1);
    std::size_t line_end = input.find('\n', mark + 1);
    included = line_end == input.npos ? std::string_view() : input.substr(line_end + 1);
  }
  write_file(makefile_name, makefile);
  write_file("inc2.mk", included);
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* capture = open_memstream(&buffer, &length);
  std::FILE* saved_out = stdout;
  std::FILE* saved_err = stderr;
  stdout = stderr = capture;
  std::string options(options_of(makefile));
  int status = run_catching_fatal([&options] {
    start_data_base(options);
    load_one_makefile(makefile_name, 0);
    resolve_dependencies();
    convert_suffix_rules();
    install_builtin_pattern_rules();
    count_rule_limits();
    build_search_paths();
    dump_data_base();
  });
  stdout = saved_out;
  stderr = saved_err;
  std::fclose(capture);
  std::string out;
  std::string_view all(buffer, length);
  while (!all.empty()) {
    std::size_t end = all.find('\n');
    std::string_view line = all.substr(0, end == all.npos ? all.size() : end + 1);
    all.remove_prefix(line.size());
    // Time stamps, and what directories outside the scratch directory hold
    // (other programs change them), are left out.
    if (line.find("data base") != line.npos || line.find("Last modified") != line.npos ||
        line.starts_with("# /") || line.find(" impossibilities in ") != line.npos)
      continue;
    out.append(line);
  }
  std::free(buffer);
  return out + "status " + std::to_string(status) + "\n";
}

// Whether the printout names what other programs keep changing (a wildcard
// over the root directory reaches /proc and /tmp).
bool shows_changing_directories(const std::string& printout) {
  return printout.find("proc/") != printout.npos || printout.find("tmp/") != printout.npos;
}

void expect_same(const std::string& original, const std::string& variant, const char* what) {
  if (original == variant || shows_changing_directories(original) ||
      shows_changing_directories(variant))
    return;
  // Whole texts for a closer look, when asked for.
  if (const char* keep = std::getenv("TAV_FUZZ_KEEP_DIFF")) {
    std::string base = keep;
    if (std::FILE* f = std::fopen((base + ".original").c_str(), "w")) {
      std::fputs(original.c_str(), f);
      std::fclose(f);
    }
    if (std::FILE* f = std::fopen((base + ".variant").c_str(), "w")) {
      std::fputs(variant.c_str(), f);
      std::fclose(f);
    }
  }
  std::size_t at = 0;
  while (at < original.size() && at < variant.size() && original[at] == variant[at]) ++at;
  std::size_t from = at > 200 ? at - 200 : 0;
  std::fprintf(stderr, "%s reads differently; original from byte %zu:\n%s\n--- variant:\n%s\n",
               what, from, original.substr(from, 400).c_str(), variant.substr(from, 400).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_directory();
  note_input();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string original = read_and_print(text);
  if (size > 4096) return 0;
  if (text.find('\r') == text.npos && text.find('\x1a') == text.npos) {
    std::string dos;
    for (char c : text) {
      if (c == '\n') dos.push_back('\r');
      dos.push_back(c);
    }
    expect_same(original, read_and_print(dos), "the text with DOS line ends");
  }
  if (text.find('\x1a') == text.npos && (text.empty() || text.back() == '\n')) {
    std::string cut(text);
    cut += "\x1a";
    cut.append(text.substr(0, text.size() / 2));
    expect_same(original, read_and_print(cut), "the text ended by 0x1A");
  }
  return 0;
}
