// Window places of the form programs as their settings keep them: the
// rectangle of a window's frame, title bar and borders included (a window's
// Left, Top, Width and Height), stored and restored as the same rectangle,
// so that a close and a start without a move leave the window where it was.
//
// On X11 a window's frame belongs to the window manager, which adds it when
// it first shows the window: until then neither Qt nor we know how large it
// is. place_frame() therefore asks for the frame's corner at once (Qt places
// a window moved before it exists by its frame) and sets the inner size the
// first time the window is shown framed (its first expose), so that the frame
// then covers the asked rectangle. A placement of a window already framed is
// set at once.
//
// Owns: one FramePlace object per placed window (a child of the window),
// which keeps the asked rectangle until the window is framed and the frame of
// the window's last normal state (neither minimised nor maximised).
#pragma once

#include <vector>

#include "zep/form/geometry.h"

class QWidget;

namespace zep::form {

// The available areas (without panels and docks) of the screens, the
// primary screen's first.
std::vector<Rect> screen_areas();

// Opens `window` with its frame at `frame` (pixels), fitted onto the screens
// (fit_on_screens; an empty size takes `fallback`'s).
void place_frame(QWidget& window, const Rect& frame, const Rect& fallback = {});

// The window's frame rectangle now. A window placed but not yet framed
// answers the rectangle it was placed at.
Rect frame_of(const QWidget& window);

// The frame of the window's normal state: its frame while it is neither
// minimised nor maximised, else the last frame it had in that state.
Rect normal_frame_of(const QWidget& window);

// Places `window`'s frame centred on `owner`'s frame, or on the available
// area of the owner's screen (the primary one without an owner) when
// `on_screen`; then fitted onto the screens. Call it before the window is
// shown, once its size is set.
void centre_frame(QWidget& window, const QWidget* owner, bool on_screen = false);

}  // namespace zep::form
