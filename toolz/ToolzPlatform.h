#pragma once
// What Toolz needs of the platform beyond the standard library. One file per
// platform implements it, with the platform's part of Toolz.h:
// posix/Toolz.cpp and win32/Toolz.cpp.

#include "toolz/Toolz.h"

namespace velmora {

// The thousands separator of the user's locale as it is now.
Text UserThousandsSeparator();

}  // namespace velmora
