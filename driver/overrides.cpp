/*
 * Escapes an assignment character by character, first reserving room for a backslash before each
 * one and the closing space.
 */
#include "driver/overrides.h"

#include <cstring>

void append_override(std::string& buffer, std::string_view assignment) {
  static const char special[] = "^;'\"*?[]$<>(){}|&~`\\ \t\r\n\f\v";
  buffer.reserve(buffer.size() + 2 * assignment.size() + 1);
  for (char c : assignment) {
    if (c != '\0' && std::memchr(special, c, sizeof special - 1)) buffer += '\\';
    buffer += c;
  }
  buffer += ' ';
}
