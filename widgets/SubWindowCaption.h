#pragma once

#include <QString>

class QFontMetrics;
class QMdiSubWindow;
class QWidget;

namespace kryzel {

// A child window's caption that does not fit its title bar (a long path, a tiled or
// minimised window) is shown with its middle left out, keeping its start and, above all,
// its whole file name; the caption itself stays whole. It is fitted to the title bar's
// text room every time the bar is drawn, so it follows the window's state and size. A
// minimised window is made wide enough for the file name, within the area. The title
// bar's text as last drawn is the window's "shownCaption" property.
void elideCaptionInTheMiddle(QMdiSubWindow *window);

// The caption as it fits `width` pixels: whole; else its start, "…" and its file name
// (from the last "/"); else "…" and the file name; else the file name alone; else the
// file name cut at its end.
QString fitCaption(const QString &caption, const QFontMetrics &metrics, int width);

// The room for the text in a title bar `width` pixels wide carrying `window`'s buttons,
// as the style lays the bar out, less the margin the styles keep clear inside it.
int titleTextRoom(const QWidget *window, int width);

} // namespace kryzel
