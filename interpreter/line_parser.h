// The command.com line language: '%' expansion, and the splitting of an
// expanded line into the commands of a pipe with their redirections.
//
// A line is expanded once, before it is split: "%%" gives '%', "%NAME%" the
// variable's value (empty when unset), and in a batch file "%0".."%9" its
// parameters. Then '|' separates commands and "<", ">" and ">>" redirect,
// anywhere in a command and with or without blanks; inside double quotes
// those characters are ordinary (the quotes stay in the text, and are removed
// from a redirection's file name).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_utils.h"  // trim_blanks, which every command's arguments go through

// Where '%' forms take their values. `lookup` returns a variable's value or
// nullptr; `batch_params` is null outside a batch file, else %0, %1, ...
// (already shifted).
struct percent_context {
  std::function<const char*(const std::string&)> lookup;
  const std::vector<std::string>* batch_params = nullptr;
};

// The line with its '%' forms replaced. A '%' that starts no form (no closing
// '%', or a blank before it) is kept as it is, so "50% off" and a FOR
// variable typed at the prompt survive.
std::string expand_percents(std::string_view line, const percent_context& context);

enum class redirect_kind { input, output, append };

// One redirection of a command; `target` is the file name as written, quotes
// removed.
struct redirection {
  redirect_kind kind;
  std::string target;
};

// One command of a pipe: its text with the redirections cut out (blanks at
// both ends removed), and its redirections in the order written.
struct command_part {
  std::string text;
  std::vector<redirection> redirections;
};

// A line split into its pipe's commands. `ok` is false for an empty command
// between bars or a redirection without a file name.
struct parsed_line {
  std::vector<command_part> commands;
  bool ok = true;
};

parsed_line parse_line(std::string_view line);

// The first word of a command and the text after it. The word ends at a
// blank outside quotes. `args` starts right after the word, so it keeps the
// separator (the blank, or the '.' of "echo." when the caller cuts a built-in
// name out of a longer word).
struct command_words {
  std::string_view name;  // quotes kept
  std::string_view args;
};

command_words split_command_name(std::string_view text);

// Splits batch-file arguments into %1, %2, ...: blanks, ',', ';' and '='
// separate outside double quotes; quotes group and are kept.
std::vector<std::string> split_batch_arguments(std::string_view text);

// Removes the double quotes of a word.
std::string strip_quotes(std::string_view word);

inline bool is_line_blank(char c) { return c == ' ' || c == '\t'; }
