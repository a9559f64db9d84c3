// Vessik, the cover-sheet editor.
#include "zep/vessik/vessik_start.h"

int main(int argc, char** argv) { return zep::vessik::StartEditor(argc, argv); }
