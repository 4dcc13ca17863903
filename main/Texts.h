#pragma once
// The texts of the About command, in both languages, for every window shell.

#include "generated/Version.h"
#include "main/Application.h"
#include "toolz/Toolz.h"

namespace velmora {

// "Om Velmora 1.0" or "About KR-Velmora 1.0": the title as it is now.
inline Text AboutCaption() { return ChooseText(IsSwedish(), u"Om", u"About") + u" " + Application.Title; }

inline Text AboutMessage() {
  const Text homepage = FromUtf8(VELMORA_HOMEPAGE);
  return ChooseText(IsSwedish(), u"Velmora skapades av Velmoras upphovspersoner (" + homepage + u")",
                    u"Velmora was created by the Velmora authors (" + homepage + u")");
}

}  // namespace velmora
