// Placeholder until the directory cache lands.
#include "rules/dir_cache.h"

#include <cstdio>

void install_glob_directory_hooks() {}
void print_directories() { std::fputs("\n# Directories\n\n# No directories.\n", stdout); }
