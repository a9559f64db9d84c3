// Dovrik, the device manager.
#include "zep/dovrik/dovrik_start.h"

int main(int argc, char** argv) { return zep::dovrik::RunDovrik(argc, argv); }
