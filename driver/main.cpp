// Entry point of TAV Make.
#include "base/platform/host.h"
#include "driver/driver.h"

namespace {

struct arguments {
  int argc;
  char** argv;
};

int run_make(void* p) {
  auto* a = static_cast<arguments*>(p);
  driver::run(a->argc, a->argv);
}

// The update walk recurses once per level of the dependency graph; a chain
// 100,000 deep needs far more than the usual 8 MB.
constexpr std::size_t work_stack_bytes = std::size_t(512) << 20;

}  // namespace

int main(int argc, char** argv) {
  arguments a{argc, argv};
  return platform::run_on_large_stack(run_make, &a, work_stack_bytes);
}
