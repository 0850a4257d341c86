#pragma once

class QMdiSubWindow;

namespace kryzel {

// A child window's caption that does not fit its title bar (a long path, a tiled or
// minimised window) is shown with its middle left out, keeping its start and, where
// there is room, its whole file name; the caption itself stays whole. The title bar's text as last drawn is the
// window's "shownCaption" property.
void elideCaptionInTheMiddle(QMdiSubWindow *window);

} // namespace kryzel
