// Hosts a precompiled header that the test programs share; it has no code.
int main() { return 0; }
