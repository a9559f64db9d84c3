// Ravelle, the journal program.
#include "zep/journal/journal_start.h"

int main(int argc, char** argv) { return zep::journal::run_journal(argc, argv); }
