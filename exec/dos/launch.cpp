#include "exec/dos/launch.h"

#include <unistd.h>

#include <cerrno>

#include "driver/messages.h"
#include "driver/platform/host.h"

void recover_arguments(int&, char**&) {}

void replace_process(char** argv, char** envp) {
  ::execve(argv[0], argv, envp);
  report_system_error("", argv[0]);
  platform::end_process(127);
}
