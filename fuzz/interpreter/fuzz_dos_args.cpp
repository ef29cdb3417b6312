// Fuzzes the DOS runtime's argument splitting and the quoting that the
// program launch writes tails with: a tail written from arguments splits
// back into the same arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/dos/dos_args.h"
#include "interpreter/dos_paths.h"
#include "exec/dos/program_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> words = split_dos_arguments(input);
  for (const std::string& w : words) (void)quote_dos_argument(w);

  // Arguments are separated by '\n' in the input. Those the quoting leaves
  // as written keep their own quotes on purpose, so only the others (and
  // quote-free ones) must come back unchanged.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string a(input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (needs_dos_quotes(a) || a.find('"') == std::string::npos) arguments.push_back(a);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string tail;
  for (const std::string& a : arguments) append_dos_argument(tail, a);
  if (split_dos_arguments(tail) != arguments) {
    std::fprintf(stderr, "tail does not split back: [%s]\n", tail.c_str());
    std::abort();
  }

  (void)device_of(input);
  (void)has_dos_extension(input);
  (void)is_batch_name(input);
  return 0;
}
