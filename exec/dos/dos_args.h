// The DOS runtime's view of a command tail: how the Microsoft C runtime
// splits argument text into words, and the quoting that writes one argument
// so that the split gives it back unchanged. The program launch writes tails
// with `quote_dos_argument`; the spawner and the bundled command.com read
// them with `split_dos_arguments`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits `text` into words: spaces and tabs separate words outside double
// quotes; an unescaped '"' opens or closes a quoted stretch and is removed;
// 2n backslashes before a '"' give n backslashes (the quote still counts),
// 2n+1 give n backslashes and a literal '"'; other backslashes are kept.
// Inside a quoted stretch, '""' is one literal '"' and the stretch goes on.
// A quoted stretch makes a word even when empty ("" is one empty word).
std::vector<std::string> split_dos_arguments(std::string_view text);

// Whether an argument must be quoted on a tail: it is empty or holds a blank.
bool needs_dos_quotes(std::string_view argument);

// The argument as it is written on a tail: quoted when `needs_dos_quotes`
// (an inner '"' as \", backslashes before a '"' or the closing quote
// doubled); otherwise copied as it is, so its own quotes reach the child's
// runtime as they would on DOS.
std::string quote_dos_argument(std::string_view argument);

// Appends `argument` to `tail`, preceded by one space, in its quoted form.
void append_dos_argument(std::string& tail, std::string_view argument);
