#include "sparse_picture.h"

#include "rules/picture_pieces.h"

#include <QImageReader>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtQml>

#include <memory>

namespace {

// The pieces with the texture they share; the pieces go before the texture.
class PiecesNode : public QSGNode
{
public:
    ~PiecesNode() override { removePieces(); }

    void removePieces()
    {
        while (QSGNode *piece = firstChild()) {
            removeChildNode(piece);
            delete piece;
        }
    }

    std::unique_ptr<QSGTexture> texture;
};

void registerSparsePicture()
{
    qmlRegisterType<SparsePicture>("Korvane.Scene", 1, 0, "SparsePicture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerSparsePicture)

SparsePicture::SparsePicture(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::smoothChanged, this, [this] {
        m_pictureChanged = true;
        update();
    });
}

void SparsePicture::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void SparsePicture::setSourceSize(const QSize &size)
{
    if (size == m_sourceSize)
        return;
    m_sourceSize = size;
    emit sourceSizeChanged();
    load();
}

void SparsePicture::load()
{
    if (!isComponentComplete())
        return;
    QImage picture;
    if (!m_source.isEmpty()) {
        QImageReader reader(QQmlFile::urlToLocalFileOrQrc(m_source));
        QSize size = reader.size();
        // As an Image decodes it: a width or height alone keeps the aspect ratio.
        if (size.isValid() && (m_sourceSize.width() > 0 || m_sourceSize.height() > 0)) {
            const QSize asked = m_sourceSize * m_pixelRatio;
            if (asked.width() > 0 && asked.height() > 0)
                size = asked;
            else if (asked.width() > 0)
                size = QSize(asked.width(), qRound(size.height() * qreal(asked.width()) / size.width()));
            else
                size = QSize(qRound(size.width() * qreal(asked.height()) / size.height()), asked.height());
            reader.setScaledSize(size);
        }
        if (!reader.read(&picture))
            qWarning("SparsePicture: %s cannot be read: %s", qPrintable(m_source.toString()),
                     qPrintable(reader.errorString()));
    }
    m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_pieces = rules::colouredPieces(m_picture);
    m_pictureChanged = true;
    setImplicitSize(m_picture.width() / m_pixelRatio, m_picture.height() / m_pixelRatio);
    emit piecesChanged();
    update();
}

void SparsePicture::componentComplete()
{
    QQuickItem::componentComplete();
    load();
}

void SparsePicture::itemChange(ItemChange change, const ItemChangeData &value)
{
    if ((change == ItemSceneChange && value.window) || change == ItemDevicePixelRatioHasChanged) {
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
        if (!qFuzzyCompare(ratio, m_pixelRatio)) {
            m_pixelRatio = ratio;
            load();
        }
    }
    QQuickItem::itemChange(change, value);
}

void SparsePicture::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *SparsePicture::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<PiecesNode *>(oldNode);
    if (m_picture.isNull() || m_pieces.isEmpty() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new PiecesNode;
        m_pictureChanged = true;
    }
    if (m_pictureChanged) {
        node->removePieces();
        node->texture.reset(window()->createTextureFromImage(m_picture));
        const auto filtering = smooth() ? QSGTexture::Linear : QSGTexture::Nearest;
        for (const QRect &source : qAsConst(m_pieces)) {
            QSGImageNode *piece = window()->createImageNode();
            piece->setTexture(node->texture.get());
            piece->setSourceRect(source);
            piece->setFiltering(filtering);
            node->appendChildNode(piece);
        }
        m_pictureChanged = false;
    }
    // The picture stretched over the item, as an Image does.
    const qreal scaleX = width() / m_picture.width();
    const qreal scaleY = height() / m_picture.height();
    int index = 0;
    for (QSGNode *child = node->firstChild(); child; child = child->nextSibling(), ++index) {
        const QRect &source = m_pieces.at(index);
        static_cast<QSGImageNode *>(child)->setRect(
            QRectF(source.x() * scaleX, source.y() * scaleY, source.width() * scaleX, source.height() * scaleY));
    }
    return node;
}
