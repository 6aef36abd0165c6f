#include "rules/window_placement.h"

#include <algorithm>

namespace rules {

QPoint placeFrameInArea(const QRect &frame, const QRect &available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame.topLeft();
    const int x = available.left() + (available.width() - frame.width()) / 2;
    const int y = available.top() + (available.height() - frame.height()) / 2;
    return QPoint(std::max(x, available.left()), std::max(y, available.top()));
}

} // namespace rules
