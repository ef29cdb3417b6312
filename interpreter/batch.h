// Batch files: running one, and the commands that only mean something in
// one (GOTO, SHIFT) or that start one (CALL).
//
// A batch file's lines are read when it starts; each runs as a typed line
// with %0-%9 taken from its parameters, echoed first (with the prompt) while
// ECHO is on unless it begins with '@'. Lines starting with ':' are labels.
// Named without CALL from another batch file, a batch file replaces it: the
// rest of the caller is dropped and the new file runs in its place once the
// current line is done (at once, nested, when the line redirects it or is a
// pipe stage). With CALL, the caller goes on. Nesting stops at 1000 files
// with "Batch file nesting too deep".
#pragma once

#include <string>
#include <string_view>

// Runs the batch file at `path`; `name` is %0 as the command wrote it and
// `args` the text giving %1 onwards.
void run_batch(const std::string& path, const std::string& name, std::string_view args, bool called);
