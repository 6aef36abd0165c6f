#pragma once

#include <QPoint>
#include <QRect>

namespace rules {

// Where a window's frame (title bar and borders included) goes on a screen whose available area
// (the screen without the taskbar) is `available`: where it stands when it lies wholly inside;
// otherwise centred in the area, and never above or left of it, so that the title bar and the
// window's top stay in reach when the frame is larger than the area.
QPoint placeFrameInArea(const QRect &frame, const QRect &available);

} // namespace rules
