#include "rules/window_fit.h"

#include <algorithm>
#include <cmath>

namespace rules {
namespace {

// The largest factor at which `content` logical pixels plus a frame of `frame` device pixels fit in `room`.
double fittingFactor(int content, double frame, int room)
{
    return content > 0 ? (room - frame) / content : 0.0;
}

} // namespace

double scaleFactorToFit(const QSize &window, const QSize &frame, const QSize &workArea, double systemFactor)
{
    if (workArea.isEmpty() || window.isEmpty() || systemFactor <= 1.0)
        return systemFactor;
    const double widthFactor = fittingFactor(window.width(), frame.width() * systemFactor, workArea.width());
    const double heightFactor = fittingFactor(window.height(), frame.height() * systemFactor, workArea.height());
    const double fitting = std::min(widthFactor, heightFactor);
    if (fitting >= systemFactor)
        return systemFactor;
    // A small epsilon so that a quotient like 1.84999... does not lose a hundredth it has.
    const double hundredths = std::floor(fitting * 100.0 + 1e-9) / 100.0;
    return std::max(hundredths, 1.0);
}

} // namespace rules
