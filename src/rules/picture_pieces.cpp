#include "rules/picture_pieces.h"

namespace rules {

namespace {

// Pieces are cut on this grid; smaller tiles fill fewer transparent pixels but make more pieces.
constexpr int kTileSize = 8;
// Transparent pixels kept around every coloured one: linear filtering of a piece that sits between
// pixels reads one pixel beyond its colour, which must come from the piece's own transparent edge.
constexpr int kMargin = 2;

} // namespace

QVector<QRect> colouredPieces(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect bounds = image.rect();
    const int columns = (image.width() + kTileSize - 1) / kTileSize;
    const int rows = (image.height() + kTileSize - 1) / kTileSize;
    QVector<bool> tileUsed(columns * rows, false);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            const QRect around = QRect(x - kMargin, y - kMargin, 2 * kMargin + 1, 2 * kMargin + 1) & bounds;
            for (int row = around.top() / kTileSize; row <= around.bottom() / kTileSize; ++row) {
                for (int column = around.left() / kTileSize; column <= around.right() / kTileSize; ++column)
                    tileUsed[row * columns + column] = true;
            }
        }
    }

    QVector<QRect> pieces;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!tileUsed[row * columns + column])
                continue;
            const int first = column;
            while (column + 1 < columns && tileUsed[row * columns + column + 1])
                ++column;
            const QRect run(first * kTileSize, row * kTileSize, (column - first + 1) * kTileSize, kTileSize);
            pieces.append(run & bounds);
        }
    }
    return pieces;
}

} // namespace rules
