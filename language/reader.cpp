// Placeholder until the reader lands: no makefile is read.
#include "language/reader.h"

dep_link* load_makefiles(string_list*) { return nullptr; }
void set_include_directories(string_list*) {}
