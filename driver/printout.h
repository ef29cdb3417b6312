// The printers that frame a run on standard output: the version banner, the
// --print-data-base printout and the "Entering"/"Leaving" directory lines.
#pragma once

// Prints the banner unless it was already printed in this run.
void show_version();

// The whole data base, framed by two time-stamped lines.
void dump_data_base();

// One directory line; a leaving line is printed only after an entering line.
void announce_directory(bool entering);

// Forgets that the banner and an entering line were printed (tests).
void reset_printout();
