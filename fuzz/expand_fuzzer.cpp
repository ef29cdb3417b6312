// Expands arbitrary text with a small set of variables defined: references,
// substitution references, nesting and the built-in functions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/data_base.h"
#include "fuzz/fuzz_support.h"
#include "language/expand.h"
#include "language/variables.h"

namespace {

struct definition {
  const char* name;
  const char* value;
  bool recursive;
};

const definition definitions[] = {
    {"a", "x y z", false},
    {"files", "a.c b.c sub/one.c x.o .hidden.c", false},
    {"r", "$(a) %.c $(files:.c=.o)", true},
    {"p", "%", false},
    {"empty", "", false},
    {"blank", " \t ", false},
    {"self", "$(self)", true},
    {"loop1", "$(loop2)", true},
    {"loop2", "$(loop1)", true},
    {"fn", "$(patsubst %.c,%.o,$(files))", true},
    {"comma", ",", false},
    {"open", "(", false},
    {"dollar", "$$", true},
    {"x", "a", false},
};

// Identities of the word functions over `in`: each pair must expand alike.
const char* const identities[][2] = {
    {"$(strip $(strip $(in)))", "$(strip $(in))"},
    {"$(patsubst %,%,$(in))", "$(strip $(in))"},
    {"$(in:%=%)", "$(strip $(in))"},
    {"$(foreach w,$(in),$(w))", "$(strip $(in))"},
    {"$(join $(in),)", "$(strip $(in))"},
    {"$(addprefix ,$(in))", "$(strip $(in))"},
    {"$(addsuffix ,$(in))", "$(strip $(in))"},
    {"$(subst x,x,$(in))", "$(in)"},
    {"$(in:=)", "$(in)"},
    {"$(word 1,$(in))", "$(firstword $(in))"},
    {"$(sort $(sort $(in)))", "$(sort $(in))"},
    {"$(words $(filter %.c a% b,$(in)) $(filter-out %.c a% b,$(in)))", "$(words $(in))"},
    {"$(filter %,$(in))", "$(strip $(in))"},
    {"$(filter-out %,$(in))", ""},
    {"$(addsuffix x,$(in))", "$(patsubst %,%x,$(in))"},
    {"$(addprefix x,$(in))", "$(in:%=x%)"},
    {"$(foreach w,$(in),$(w)x)", "$(addsuffix x,$(in))"},
    {"$(words $(join $(in),$(in)))", "$(words $(in))"},
    {"$(words $(dir $(in)))", "$(words $(in))"},
    {"$(origin in)", "file"},
};

void check_identities(std::string_view value) {
  set_variable("in", value, origin_makefile, false);
  for (const auto& pair : identities) {
    std::string left = expand_to_new(pair[0]);
    std::string right = expand_to_new(pair[1]);
    if (left != right) {
      std::fprintf(stderr, "identity broken: %s gives [%s], %s gives [%s]\n", pair[0],
                   left.c_str(), pair[1], right.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_directory();
  note_input();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Makefile text never holds a NUL (the reader cuts the line there).
  text = text.substr(0, text.find('\0'));
  run_catching_fatal([&] {
    // Everything goes, the directory listings $(wildcard) made included.
    reset_data_base();
    for (const definition& d : definitions)
      set_variable(d.name, d.value, origin_makefile, d.recursive);
    std::string plain = expand_text(text);
    // Once more from a makefile position, as the reader expands, and into a
    // fresh buffer: the same text either way.
    static const unsigned long line = 7;
    reading_file_name = "fuzz.mk";
    reading_line_number = &line;
    std::string again = expand_to_new(text);
    reading_file_name = nullptr;
    reading_line_number = nullptr;
    // $(wildcard) may see other programs change the file system in between.
    if (plain != again && text.find("wildcard") == text.npos) {
      std::fprintf(stderr, "expansions differ: [%s] and [%s]\n", plain.c_str(), again.c_str());
      std::abort();
    }
    // Recursive values can blow a short text up to megabytes; the identities
    // would then cost seconds per input under the sanitizers.
    if (plain.size() <= 65536) check_identities(plain);
  });
  return 0;
}
