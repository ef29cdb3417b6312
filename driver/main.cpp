// Entry point of TAV Make.
#include "driver/driver.h"

int main(int argc, char** argv) { driver::run(argc, argv); }
