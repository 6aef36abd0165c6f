/*
 * Checks how rules::colouredPieces splits a picture into rectangles that hold its coloured pixels
 * and a margin around them. The table pins the exact rectangles and their order for small
 * pictures, while the scattered field checks only the two properties that must hold for a larger
 * one: full margins and no overlap. Both tests draw their input through pictureWith, so a picture
 * is transparent except for the listed pixels.
 */
#include "rules/picture_pieces.h"

#include <QtTest>

Q_DECLARE_METATYPE(QVector<QPoint>)

class PicturePiecesTest : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void everyColouredPixelHasItsMargin();
};

void PicturePiecesTest::pieces_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<QPoint>>("coloured");
    QTest::addColumn<QVector<QRect>>("expected");
    // Tiles of 8 pixels; 2 transparent pixels are kept around each coloured one.
    QTest::newRow("nothing coloured") << QSize(32, 32) << QVector<QPoint>{} << QVector<QRect>{};
    QTest::newRow("inside one tile") << QSize(32, 32) << QVector<QPoint>{{12, 12}}
                                     << QVector<QRect>{{8, 8, 8, 8}};
    // The margin of x = 14 ends at 16, the first column of the next tile, so tiles 8 and 16 are
    // both needed and join into one piece 16 wide.
    QTest::newRow("the margin reaches the next tile") << QSize(32, 32) << QVector<QPoint>{{14, 12}}
                                                      << QVector<QRect>{{8, 8, 16, 8}};
    // The margin spans x 6 to 10 and y 13 to 17, touching four tiles. Neighbours in a row are
    // joined, but the two rows stay separate pieces.
    QTest::newRow("the margin reaches three sides") << QSize(32, 32) << QVector<QPoint>{{8, 15}}
                                                    << QVector<QRect>{{0, 8, 16, 8}, {0, 16, 16, 8}};
    QTest::newRow("a corner, cut at the edges") << QSize(32, 32) << QVector<QPoint>{{0, 0}}
                                                << QVector<QRect>{{0, 0, 8, 8}};
    // Tiles at the right and bottom are cut to the picture: 20 - 16 leaves 4 columns and 10 - 8
    // leaves 2 rows. The margin starts at y = 7, which brings in the upper tile too.
    QTest::newRow("a size off the grid") << QSize(20, 10) << QVector<QPoint>{{19, 9}}
                                         << QVector<QRect>{{16, 0, 4, 8}, {16, 8, 4, 2}};
    QTest::newRow("tiles apart stay apart") << QSize(48, 8) << QVector<QPoint>{{3, 3}, {43, 3}}
                                            << QVector<QRect>{{0, 0, 8, 8}, {40, 0, 8, 8}};
    QTest::newRow("a row of tiles is one piece") << QSize(48, 8) << QVector<QPoint>{{3, 3}, {11, 3}, {19, 3}}
                                                 << QVector<QRect>{{0, 0, 24, 8}};
}

// A transparent picture with the given pixels faintly coloured.
static QImage pictureWith(const QSize &size, const QVector<QPoint> &coloured)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill stray pixels could count as
    // coloured.
    picture.fill(Qt::transparent);
    for (const QPoint &pixel : coloured)
        picture.setPixel(pixel, qRgba(1, 1, 1, 1));
    return picture;
}

void PicturePiecesTest::pieces()
{
    QFETCH(QSize, size);
    QFETCH(QVector<QPoint>, coloured);
    QFETCH(QVector<QRect>, expected);
    QCOMPARE(rules::colouredPieces(pictureWith(size, coloured)), expected);
}

// Over a scattered field, every coloured pixel lies in a piece with two pixels of it all round
// (inside the picture), and no two pieces overlap.
void PicturePiecesTest::everyColouredPixelHasItsMargin()
{
    QVector<QPoint> coloured;
    // The multipliers spread the points without randomness, so a failure repeats. For example, i =
    // 3 gives 111 % 101 = 10 and 159 % 77 = 5.
    for (int i = 0; i < 60; ++i)
        coloured.append(QPoint((i * 37) % 101, (i * 53) % 77));
    const QImage picture = pictureWith(QSize(101, 77), coloured);
    const QVector<QRect> pieces = rules::colouredPieces(picture);
    QRegion covered;
    for (const QRect &piece : pieces) {
        // Each piece is compared with the union of the earlier ones before it is added; afterwards
        // it would overlap itself.
        QVERIFY2(!covered.intersects(piece), "pieces overlap");
        covered += piece;
    }
    for (const QPoint &pixel : coloured) {
        // At the picture's edge the margin is cut: pixel 0,0 asks for the 3 by 3 corner only.
        const QRect around = QRect(pixel - QPoint(2, 2), QSize(5, 5)) & picture.rect();
        // QRegion::contains(QRect) only asks for an overlap: the whole margin must be covered.
        QVERIFY2((covered & around) == QRegion(around),
                 qPrintable(QStringLiteral("pixel %1,%2 lacks its margin").arg(pixel.x()).arg(pixel.y())));
    }
}

QTEST_APPLESS_MAIN(PicturePiecesTest)

#include "tst_picture_pieces.moc"
