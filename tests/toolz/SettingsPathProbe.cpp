// A program for the settings tests: with --remove-self it deletes its own
// program file first, as an upgrade or a rebuild does while a copy runs,
// then prints the executable path and the settings path it works out; with
// --save it then saves Octave=9 there, as the program does when it ends.

#include <unistd.h>

#include <iostream>
#include <string>

#include "toolz/INIToolz.h"

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  if (option == "--remove-self" && ::unlink(argv[0]) != 0) return 2;
  std::cout << velmora::ExecutablePath() << "\n" << velmora::SettingsPath() << "\n";
  if (option == "--save") velmora::WriteIniIntegers("Main", {{"Octave", 9}}, "");
  return 0;
}
