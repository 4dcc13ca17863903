// Fills a 16-byte buffer with as many bytes as its argument says, through a
// call that fortification checks. Built with the program's flags, it shows
// what the program's own calls cannot: the program's fortifiable calls are
// all proven safe by the compiler, so none is left to check at run time.
// `hardening_probe 8` ends normally; `hardening_probe 32` must be stopped
// ("buffer overflow detected") instead of writing past the buffer.
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  char buffer[16] = {};
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
  std::memset(buffer, 'x', count);
  return count > 0 && buffer[count - 1] == 'x' ? 0 : 1;
}
