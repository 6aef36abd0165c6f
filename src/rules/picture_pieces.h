#pragma once

#include <QImage>
#include <QRect>
#include <QVector>

namespace rules {

// The rectangles, in the picture's pixels, that hold every pixel with colour and a margin of
// transparent ones around it, cut on a grid of tiles; neighbouring tiles of a row are joined.
// Outside them the picture is transparent, also where filtering reads between pixels.
QVector<QRect> colouredPieces(const QImage &picture);

} // namespace rules
