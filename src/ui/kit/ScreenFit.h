#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

// Keeping windows, frames included, on their screen.
namespace ScreenFit {

// A title bar and a border as window managers draw them: the frame assumed for a window that
// the window manager has not framed yet.
inline const QMargins typicalFrame(4, 40, 4, 4);

// `frame` moved as little as needed to lie inside `free`; its top-left corner when it is larger.
QRect keptInside(QRect frame, const QRect& free);
// The window manager's frame around `window` once it is known, else typicalFrame.
QMargins frameMargins(const QWidget& window);
// The most a window's own height may be: its screen's free area without the window's frame.
int availableHeight(const QWidget& window);
// Moves a shown window as little as needed for its frame to lie within the free area.
void keepWithin(QWidget& window);
// Calls `fit` whenever `window` may have stopped fitting its screen: when it is shown, moved or
// resized, and when its frame becomes known or changes. A window manager frames a window after
// it is shown, often without moving it, so the frame's first sight is a reason of its own.
void follow(QWidget& window, std::function<void()> fit);

} // namespace ScreenFit
