#pragma once
// Room for texts in a form whose widgets sit where its designer put them: the sizes were chosen for one font,
// and a user's Chinese font may have taller lines or wider glyphs.

#include <initializer_list>

class QWidget;

// GUI thread, once `form`'s style sheet is set: every label and button placed by hand (its parent has no
// layout) that is too small for its text in its own font grows by what it lacks: in height around its middle,
// so it stays in line with its neighbours, in width away from the side its text is aligned to. Word-wrapped
// labels and widgets the font fits keep their sizes.
void growTextsToFont(QWidget* form);

// The same for the given widgets only, in any parent: for windows that keep some of their hand-placed
// widgets at a size their look depends on.
void growTextsToFont(std::initializer_list<QWidget*> widgets);
