// Brennow, the address book.
#include "zep/brennow/brennow_start.h"

int main(int argc, char** argv) { return zep::brennow::StartAddressBook(argc, argv); }
