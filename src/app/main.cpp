// quorix: the window program.

#include "app/ProgramEntry.h"

int main(int argc, char** argv) { return quorix::RunQuorix(argc, argv); }
