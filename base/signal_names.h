// Descriptions of signals by number, for the messages about commands that a
// signal ended. Numbers are the host's own.
#pragma once

inline constexpr int signal_table_size = 32;

// Filled by `init_signal_names`; numbers without a text of their own read
// "unknown signal".
extern const char* signal_descriptions[signal_table_size];

void init_signal_names();

// The description of a signal number; "unknown signal" outside the table.
const char* signal_description(int number);
