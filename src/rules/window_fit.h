#pragma once

#include <QSize>

namespace rules {

// The scale factor for a window of `window` logical pixels whose frame (title bar and borders) takes
// `frame` logical pixels, on a screen scaled by `systemFactor` whose work area is `workArea` device
// pixels. The system's factor where the framed window fits; otherwise the largest factor, in
// hundredths, at which the window and its frame (drawn by the system at the system's factor) fit,
// but never below 1: a window that does not fit unscaled is left to its placement. An empty area or
// a factor of 1 or less leaves the system's factor.
double scaleFactorToFit(const QSize &window, const QSize &frame, const QSize &workArea, double systemFactor);

} // namespace rules
