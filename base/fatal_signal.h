// Interrupt and termination: the handlers only record the signal; the main
// flow acts on it where it can stop (after a blocking call returned EINTR,
// between phases, in the loops of long work) by calling `check_fatal_signal`.
// What acting means (reaping children, deleting half-made targets and
// temporary files, "Abnormal program termination", status 3) belongs to the
// layers above, which register it with `set_fatal_signal_action`.
#pragma once

// Installs the recording handlers for SIGINT, SIGTERM, SIGHUP (the terminal
// went away) and SIGQUIT; all four get the same clean-up and status 3. An
// "ignore" inherited from the parent (nohup) is kept.
void install_fatal_signal_handlers();

// The signal recorded by the handlers, 0 when none arrived.
int pending_fatal_signal();

using fatal_signal_action = void (*)(int sig);
void set_fatal_signal_action(fatal_signal_action action);

// Runs the registered action once when a signal was recorded; returns at
// once when none was, or while the action is already running.
void check_fatal_signal();
