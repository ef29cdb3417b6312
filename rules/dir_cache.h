// The directory cache: each directory is read once; wildcard expansion reads
// directories through it.
#pragma once

void install_glob_directory_hooks();
// The "# Directories" section of the data-base printout.
void print_directories();
