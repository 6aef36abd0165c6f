// screen_grab WINDOW_ID OUT.png [--progress]: saves what the X server shows of one window (its
// client area), for the screenshot script and the end-to-end tests. With --progress it also prints
// the progress figure the install page's blue disc stands for, estimated from the disc's area.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

#include <cmath>

namespace {

// The disc's solid inner part: #0066FE under black at 0.2, out to 70 % of its radius.
bool isDiscCore(QRgb pixel)
{
    return qRed(pixel) < 20 && std::abs(qGreen(pixel) - 82) < 16 && std::abs(qBlue(pixel) - 203) < 20;
}

// Pixels of the window inside a circle centred where the disc is centred (200, 441).
int clippedArea(double radius, const QSize &window)
{
    int area = 0;
    for (int y = 0; y < window.height(); ++y) {
        const double dy = y + 0.5 - 441;
        if (std::abs(dy) > radius)
            continue;
        const double half = std::sqrt(radius * radius - dy * dy);
        const int from = std::max(0, int(std::ceil(200 - half - 0.5)));
        const int to = std::min(window.width() - 1, int(std::floor(200 + half - 0.5)));
        area += std::max(0, to - from + 1);
    }
    return area;
}

int estimatedProgress(const QImage &image)
{
    int core = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            core += isDiscCore(image.pixel(x, y));
    int best = 0;
    for (int percent = 0; percent <= 100; ++percent) {
        const double radius = 0.7 * (34 + 13 * percent) / 2.0;
        if (std::abs(clippedArea(radius, image.size()) - core)
            < std::abs(clippedArea(0.7 * (34 + 13 * best) / 2.0, image.size()) - core))
            best = percent;
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    bool ok = false;
    const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok)
        return 2;
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2])))
        return 1;
    if (argc == 4 && QByteArray(argv[3]) == "--progress")
        QTextStream(stdout) << estimatedProgress(shot.toImage().convertToFormat(QImage::Format_RGB32)) << '\n';
    return 0;
}
