// Ambrel, the double-click settings program.
#include "zep/ambrel/ambrel_start.h"

int main(int argc, char** argv) { return zep::ambrel::RunAmbrel(argc, argv); }
