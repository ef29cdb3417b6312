// The one way out of a run for code below the driver. Fatal reports call
// `end_run`; the driver registers its orderly termination (clean-up, the
// closing printouts, the exit) at start-up. Without a registered action the
// process just ends with the status.
#pragma once

using run_end_action = void (*)(int status);

void set_run_end_action(run_end_action action);

[[noreturn]] void end_run(int status);
