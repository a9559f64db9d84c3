// Test helper: a second start of a form program handing over to the first.
// argv[1] the caption of the first copy's window. Exits 0 when the window was
// found and the restore-and-raise posted, 1 when no such window is listed.
#include "zep/form/form_windows.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return zep::form::RaisePrevInstance(argv[1]) ? 0 : 1;
}
