// A program for the settings tests: with --remove-self it deletes its own
// program file first, as an upgrade or a rebuild does while a copy runs,
// then prints the executable path and the settings path it works out.

#include <unistd.h>

#include <iostream>
#include <string>

#include "toolz/INIToolz.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--remove-self" && ::unlink(argv[0]) != 0) return 2;
  std::cout << velmora::ExecutablePath() << "\n" << velmora::SettingsPath() << "\n";
  return 0;
}
