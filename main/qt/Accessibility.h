#pragma once
// The keys and panels as assistive technology sees them: each key a button
// named after its note, pressed while lit; each panel a label with its text.
// A screen reader hears of every key that lights and of every new panel
// text, while the keyboard focus stays on the window.

#include <QString>

namespace velmora {

class TShapeWidget;
class TPanel;

// Lets Qt ask for the interfaces of keys and panels; once is enough.
void InstallAccessibility();

// A key's colour changed; `announce`: one that lit is also announced. A
// song's notes are heard, not spoken: each announced would push the song's
// own octave and instrument out of the screen reader's queue of events.
void KeyChanged(TShapeWidget& key, bool announce);
// A panel's caption changed from `before`.
void PanelChanged(TPanel& panel, const QString& before);

}  // namespace velmora
