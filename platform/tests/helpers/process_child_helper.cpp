// A child program for the process tests. It runs its arguments as a small
// script, in order:
//   args         prints every argument it was given, one per line, in [ ]
//   cwd          prints its current folder
//   env NAME     prints the value of NAME (or "(unset)")
//   err TEXT     prints TEXT on standard error
//   sleep MS     sleeps MS milliseconds
//   exit CODE    ends with CODE
//   signal SIG   ends by raising signal number SIG
// With no "exit" it ends with 0.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string op = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (op == "args") {
      for (int k = 1; k < argc; ++k) std::cout << '[' << argv[k] << "]\n";
    } else if (op == "cwd") {
      std::cout << std::filesystem::current_path().string() << "\n";
    } else if (op == "env") {
      const char* v = std::getenv(value);
      std::cout << (v != nullptr ? v : "(unset)") << "\n";
      ++i;
    } else if (op == "err") {
      std::cerr << value << "\n";
      ++i;
    } else if (op == "sleep") {
      std::cout.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value)));
      ++i;
    } else if (op == "exit") {
      std::cout.flush();
      return std::atoi(value);
    } else if (op == "signal") {
      std::cout.flush();
      ::raise(std::atoi(value));
      ++i;
    }
  }
  return 0;
}
