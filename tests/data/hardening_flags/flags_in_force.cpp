// Prints the fortify level, the stack protector and the control-flow
// protection its own compile line had, as the compiler's macros tell them.
#include <cstdio>

int main() {
#ifdef _FORTIFY_SOURCE
  const int fortify = _FORTIFY_SOURCE;
#else
  const int fortify = 0;
#endif
#if defined(__SSP_ALL__)
  const char* stackProtector = "all";
#elif defined(__SSP_STRONG__)
  const char* stackProtector = "strong";
#elif defined(__SSP__)
  const char* stackProtector = "plain";
#else
  const char* stackProtector = "none";
#endif
#ifdef __CET__
  const int cet = __CET__;
#else
  const int cet = 0;
#endif
  std::printf("fortify=%d stack-protector=%s cet=%d\n", fortify, stackProtector, cet);
  return 0;
}
