#pragma once
#include "toolz/Toolz.h"

namespace velmora {

// The application object's one piece of state that the window reads: its
// title, which the About caption and the English window caption use.
struct TApplication {
  Text Title;
};
extern TApplication Application;

}  // namespace velmora
