#pragma once
// The title and the texts of the About command, in both languages, for every
// window shell.

#include "generated/Version.h"
#include "main/Application.h"
#include "toolz/Toolz.h"

namespace velmora {

// The application title in each language; the Swedish one is also the
// window's declared caption. The version is the project's (CMakeLists.txt).
struct TTitleTexts {
  const char16_t* Swedish;
  const char16_t* English;
};
inline constexpr TTitleTexts kTitle{u"Velmora " VELMORA_VERSION, u"KR-Velmora " VELMORA_VERSION};

// "Om Velmora 1.0" or "About KR-Velmora 1.0": the title as it is now.
inline Text AboutCaption() { return ChooseText(IsSwedish(), u"Om", u"About") + u" " + Application.Title; }

inline Text AboutMessage() {
  const Text homepage = FromUtf8(VELMORA_HOMEPAGE);
  return ChooseText(IsSwedish(), u"Velmora skapades av Velmoras upphovspersoner (" + homepage + u")",
                    u"Velmora was created by the Velmora authors (" + homepage + u")");
}

}  // namespace velmora
