// Batch files, GOTO, CALL and SHIFT.
#include "interpreter/batch.h"

#include <fstream>
#include <iterator>

#include "interpreter/builtins.h"
#include "interpreter/environment.h"
#include "interpreter/execute.h"
#include "interpreter/line_parser.h"
#include "interpreter/session.h"

namespace {

// The file's lines: a '\r' before each '\n' dropped, the text ending at a
// 0x1A byte as DOS text files do. False when it cannot be read.
bool read_batch_lines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (std::size_t eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
  std::size_t start = 0;
  // A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\n" gives "a" and an empty
  // one.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return true;
}

// The label a line defines, or empty.
std::string_view label_of(std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || line[0] != ':') return {};
  return split_command_name(line.substr(1)).name;
}

void run_batch_line(const std::string& line) {
  std::string_view text = trim_blanks(line);
  if (text.empty() || text[0] == ':') return;
  // Tested before the line runs, so the line that turns echo off is still shown. The expansion
  // here is for display only; run_line gets the unexpanded text.
  if (session().echo_on && text[0] != '@') {
    percent_context context{variable_text, &current_batch()->params};
    write_out(prompt_text() + expand_percents(text, context) + "\n");
  }
  run_line(text);
}

}  // namespace

void run_batch(const std::string& path, const std::string& name, std::string_view args, bool called) {
  batch_context* caller = current_batch();
  // Owns copies of its strings, since a replacement starts after this call has returned, when the
  // text behind args may be gone.
  batch_start next{path, name, std::string(args)};
  // Replacing the running file in place keeps a batch file that names itself
  // again and again (a DOS loop) from growing the stack.
  if (caller && !called && session().scoped_command == 0) {
    // Picked up by the run_batch call that is running the caller: its line loop stops at `ended`,
    // then its outer loop starts the replacement at the same depth.
    caller->replacement = std::move(next);
    caller->ended = true;
    return;
  }
  if (session().batches.size() >= max_batch_nesting) {
    report_dos_error("Batch file nesting too deep");
    return;
  }
  while (true) {
    batch_context batch;
    // Read before the push, so a missing file leaves the stack of batches as it was.
    if (!read_batch_lines(next.path, batch.lines)) {
      report_dos_error("Batch file missing");
      break;
    }
    batch.params.push_back(next.name);
    for (std::string& word : split_batch_arguments(next.args)) batch.params.push_back(std::move(word));
    // The stack points at a local of this pass, so the pop below must come before the pass ends.
    session().batches.push_back(&batch);
    while (!batch.ended && !session().exit_requested && batch.next_line < batch.lines.size()) {
      batch.jumped = false;
      // next_line moves on before the line runs; otherwise the increment would overwrite the
      // position a GOTO sets.
      run_batch_line(batch.lines[batch.next_line++]);
    }
    session().batches.pop_back();
    if (!batch.replacement || session().exit_requested) break;
    next = std::move(*batch.replacement);
  }
  // An uncalled file gets here with a caller only when scoped_command is set: it ran nested, and
  // the caller still must not go on.
  if (caller && !called) caller->ended = true;
}

void builtin_goto(std::string_view args) {
  batch_context* batch = current_batch();
  if (!batch) return;
  std::string_view label = trim_blanks(args);
  if (!label.empty() && label[0] == ':') label.remove_prefix(1);
  label = split_command_name(label).name;
  // The search starts at the top, so GOTO can jump backwards and the first of several equal labels
  // wins. Labels on both sides are cut by split_command_name and so compare alike.
  for (std::size_t i = 0; i < batch->lines.size(); ++i) {
    std::string_view defined = label_of(batch->lines[i]);
    if (defined.empty() || !same_without_case(defined, label)) continue;
    batch->next_line = i + 1;
    batch->jumped = true;
    return;
  }
  report_dos_error("Label not found");
  batch->ended = true;
}

void builtin_call(std::string_view args) { run_command(trim_blanks(args), true); }

void builtin_shift(std::string_view) {
  batch_context* batch = current_batch();
  // Dropping the front moves every parameter down, %0 included: x.bat, a, b becomes a, b.
  if (batch && !batch->params.empty()) batch->params.erase(batch->params.begin());
}
