// Tollan, the send program.
#include "zep/tollan/tollan_start.h"

int main(int argc, char** argv) { return zep::tollan::run_tollan(argc, argv); }
