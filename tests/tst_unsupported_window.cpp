// Loads the unsupported-version window from the program's resources and checks its frame, fonts,
// layout and what it actually draws.
#include "startup.h"

#include <QFont>
#include <QIcon>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

const QColor kWindowColour(0x19, 0x1C, 0x20);
const QString kHeading = QStringLiteral("Неподдерживаемая\nверсия Windows");
const QString kBody = QStringLiteral("Для работы нужна ОС Windows 10 версии\n1803 или более новая. "
                                     "Ваша ОС больше не\nподдерживается.");

template<typename Predicate>
QObject *findObject(QObject *root, const char *className, Predicate predicate)
{
    const QList<QObject *> all = root->findChildren<QObject *>();
    for (QObject *object : all) {
        if (object->inherits(className) && predicate(object))
            return object;
    }
    return nullptr;
}

QQuickItem *imageWithSource(QObject *root, const QString &source)
{
    return qobject_cast<QQuickItem *>(findObject(root, "QQuickImage", [&](QObject *image) {
        return image->property("source").toUrl() == QUrl(source);
    }));
}

QQuickItem *textWithContent(QObject *root, const QString &text)
{
    return qobject_cast<QQuickItem *>(findObject(root, "QQuickText", [&](QObject *item) {
        return item->property("text").toString() == text;
    }));
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

int channelSum(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

// The colour that covers most of a region: the ground a text is drawn on.
QRgb dominantColour(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

QRgb brightestPixel(const QImage &image, const QRect &region)
{
    QRgb best = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (channelSum(image.pixel(x, y)) > channelSum(best))
                best = image.pixel(x, y);
    return best;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// This program runs only the scene: what stays allocated at exit belongs to the D-Bus client, the GL
// driver (unloaded before the report, so its frames cannot be named) and Qt's caches, not to our code.
// Memory errors are still caught.
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}
#endif

class TestUnsupportedWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowFrame();
    void fontsLoad();
    void backgroundFillsTheWindow();
    void illustrationGeometry();
    void headingGeometryAndFont();
    void bodyGeometryAndFont();
    void drawsIllustrationAndTexts();
    void windowIconHasEverySize();

private:
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QList<QQmlError> m_warnings;
};

void TestUnsupportedWindow::initTestCase()
{
    m_engine = new QQmlApplicationEngine;
    connect(m_engine, &QQmlEngine::warnings, this,
            [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
    m_engine->load(QUrl(QStringLiteral("qrc:/unsupported.qml")));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestUnsupportedWindow::cleanupTestCase()
{
    for (const QQmlError &warning : qAsConst(m_warnings))
        qWarning().noquote() << warning.toString();
    QVERIFY2(m_warnings.isEmpty(), "the window document produced QML warnings");
    delete m_engine;
}

void TestUnsupportedWindow::windowFrame()
{
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->size(), QSize(400, 500));
    QCOMPARE(m_window->minimumSize(), QSize(400, 500));
    QCOMPARE(m_window->maximumSize(), QSize(400, 500));
    QCOMPARE(m_window->title(), QStringLiteral("Установщик Korvane"));
    QCOMPARE(m_window->color(), kWindowColour);
}

void TestUnsupportedWindow::fontsLoad()
{
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("qrc:/assets/GolosText-VariableFont_wght.ttf"), QStringLiteral("Golos Text")},
        {QStringLiteral("qrc:/assets/Unbounded-Medium.ttf"), QStringLiteral("Unbounded")},
    };
    for (const auto &font : expected) {
        QObject *loader = findObject(m_window, "QQuickFontLoader", [&](QObject *object) {
            return object->property("source").toUrl() == QUrl(font.first);
        });
        QVERIFY2(loader, qPrintable(font.first));
        QTRY_COMPARE(loader->property("status").toInt(), 1);  // FontLoader.Ready
        QCOMPARE(loader->property("name").toString(), font.second);
    }
}

void TestUnsupportedWindow::backgroundFillsTheWindow()
{
    QQuickItem *background = imageWithSource(m_window, QStringLiteral("qrc:/assets/background.png"));
    QVERIFY(background);
    QTRY_COMPARE(background->property("status").toInt(), 1);  // Image.Ready
    QCOMPARE(sceneRect(background), QRectF(0, 0, 400, 500));
    // Decoded at the size shown (Qt multiplies it by the screen's pixel ratio), not at the picture's
    // 1600 x 2000: no frame scales the large picture down again.
    QCOMPARE(background->property("sourceSize").toSize(), QSize(400, 500));
    QCOMPARE(background->property("fillMode").toInt(), 0);  // Image.Stretch
}

void TestUnsupportedWindow::illustrationGeometry()
{
    QQuickItem *image = imageWithSource(m_window, QStringLiteral("qrc:/assets/windowsVersionError.png"));
    QVERIFY(image);
    QTRY_COMPARE(image->property("status").toInt(), 1);
    const QRectF rect = sceneRect(image);
    QCOMPARE(rect.size(), QSizeF(199, 116));
    QCOMPARE(rect.y(), 115.0);
    QVERIFY2(qAbs(rect.center().x() - 200) <= 0.5, qPrintable(QString::number(rect.center().x())));
    QCOMPARE(image->property("sourceSize").toSize(), QSize(200, 113));
    QCOMPARE(image->property("fillMode").toInt(), 0);
}

void TestUnsupportedWindow::headingGeometryAndFont()
{
    QQuickItem *text = textWithContent(m_window, kHeading);
    QVERIFY(text);
    QQuickItem *heading = text->parentItem();  // the TopText item
    QCOMPARE(sceneRect(heading).y(), 235.0);
    QCOMPARE(heading->width(), 400.0);
    QVERIFY(qAbs(sceneRect(text).center().x() - 200) <= 0.5);

    const QFont font = text->property("font").value<QFont>();
    QCOMPARE(font.family(), QStringLiteral("Unbounded"));
    QCOMPARE(font.pixelSize(), 22);
    QCOMPARE(font.letterSpacing(), 0.0);
    QCOMPARE(text->property("lineHeight").toReal(), 0.85);
    QCOMPARE(text->property("lineHeightMode").toInt(), 0);  // Text.ProportionalHeight
    QCOMPARE(text->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    QCOMPARE(text->property("color").value<QColor>(), QColor(Qt::white));
    QCOMPARE(text->z(), 4.0);
}

void TestUnsupportedWindow::bodyGeometryAndFont()
{
    QQuickItem *body = textWithContent(m_window, kBody);
    QVERIFY(body);
    QCOMPARE(sceneRect(body).y(), 315.0);
    QVERIFY(qAbs(sceneRect(body).center().x() - 200) <= 0.5);

    const QFont font = body->property("font").value<QFont>();
    QCOMPARE(font.family(), QStringLiteral("Golos Text"));
    QCOMPARE(font.pixelSize(), 14);
    QCOMPARE(font.weight(), int(QFont::Normal));
    QCOMPARE(body->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    QCOMPARE(body->property("color").value<QColor>().rgba(), QColor::fromRgbF(1, 1, 1, 0.45).rgba());
}

void TestUnsupportedWindow::drawsIllustrationAndTexts()
{
    const QImage frame = m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(frame.size(), QSize(400, 500));

    // The window colour is the ground; the background picture only tints it faintly blue.
    QCOMPARE(QColor(dominantColour(frame, frame.rect())), kWindowColour);
    for (const QRect &free : {QRect(0, 0, 400, 110), QRect(0, 400, 400, 100)}) {
        for (int y = free.top(); y <= free.bottom(); ++y) {
            for (int x = free.left(); x <= free.right(); ++x) {
                const QRgb p = frame.pixel(x, y);
                const int dr = qRed(p) - kWindowColour.red(), dg = qGreen(p) - kWindowColour.green(),
                          db = qBlue(p) - kWindowColour.blue();
                QVERIFY2(dr <= 0 && dr >= -4 && dg >= 0 && dg <= 12 && db >= 0 && db <= 32,
                         qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y)
                                        .arg(QColor(p).name())));
            }
        }
    }

    // The illustration is drawn in its rectangle: much of it is strongly coloured.
    const QRect illustration(101, 115, 198, 116);
    int coloured = 0;
    for (int y = illustration.top(); y <= illustration.bottom(); ++y)
        for (int x = illustration.left(); x <= illustration.right(); ++x) {
            const QColor c(frame.pixel(x, y));
            coloured += (qMax(c.red(), qMax(c.green(), c.blue()))
                         - qMin(c.red(), qMin(c.green(), c.blue()))) > 60;
        }
    QVERIFY2(coloured > illustration.width() * illustration.height() / 5, qPrintable(QString::number(coloured)));

    // The heading's glyph cores are pure white.
    QQuickItem *heading = textWithContent(m_window, kHeading);
    const QRgb headingCore = brightestPixel(frame, sceneRect(heading).toAlignedRect());
    QVERIFY2(qRed(headingCore) >= 250 && qGreen(headingCore) >= 250 && qBlue(headingCore) >= 250,
             qPrintable(QColor(headingCore).name()));

    // The body's glyph cores are white at 0.45 over their ground, and nothing there is brighter.
    QQuickItem *body = textWithContent(m_window, kBody);
    const QRect bodyRect = sceneRect(body).toAlignedRect();
    const QRgb core = brightestPixel(frame, bodyRect);
    QPoint corePoint;
    for (int y = bodyRect.top(); y <= bodyRect.bottom(); ++y)
        for (int x = bodyRect.left(); x <= bodyRect.right(); ++x)
            if (frame.pixel(x, y) == core)
                corePoint = QPoint(x, y);
    // The background picture's faint strokes vary the ground, so take it around that pixel.
    const QRgb ground = dominantColour(frame, QRect(corePoint - QPoint(6, 6), QSize(13, 13)) & frame.rect());
    const auto blend = [](int under) { return 0.45 * 255 + 0.55 * under; };
    QVERIFY2(qAbs(qRed(core) - blend(qRed(ground))) <= 5 && qAbs(qGreen(core) - blend(qGreen(ground))) <= 5
                 && qAbs(qBlue(core) - blend(qBlue(ground))) <= 5,
             qPrintable(QStringLiteral("core %1 over %2").arg(QColor(core).name(), QColor(ground).name())));
}

// The icon the entry point sets for every window (a "qrc:" URL would give an empty icon here).
void TestUnsupportedWindow::windowIconHasEverySize()
{
    const QList<QSize> sizes = QIcon(startup::kWindowIconPath).availableSizes();
    for (const int side : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
}

QTEST_MAIN(TestUnsupportedWindow)
#include "tst_unsupported_window.moc"
