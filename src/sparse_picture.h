#pragma once

#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <QVector>

// A picture that is mostly transparent (the star field), drawn only where it has colour: its
// coloured parts, each with a transparent margin, become small pieces of one texture. Every frame
// fills a few thousand pixels instead of the whole picture, and a move dirties only those pieces,
// which is what the software renderer repaints. The result is the same as an Image's: outside the
// pieces the picture, and any filtering of it, is fully transparent.
// As for an Image, sourceSize asks for the picture decoded at that size (a width alone keeps the
// aspect ratio), times the screen's pixel ratio; the implicit size is the decoded one.
class SparsePicture : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)
    // How many pieces the picture was cut into; 0 until it is decoded.
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY piecesChanged)

public:
    explicit SparsePicture(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize &size);
    int pieceCount() const { return m_pieces.size(); }

signals:
    void sourceChanged();
    void sourceSizeChanged();
    void piecesChanged();

protected:
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();

    QUrl m_source;
    QSize m_sourceSize;
    qreal m_pixelRatio = 1;
    QImage m_picture;
    QVector<QRect> m_pieces;
    bool m_pictureChanged = false;
};
