#include "window_placement.h"

#include "logger.h"
#include "platform/display_probe.h"
#include "rules/window_fit.h"
#include "rules/window_placement.h"

#include <QScreen>
#include <QWindow>

namespace startup {
namespace {

const char kScaleFactorVariable[] = "QT_SCALE_FACTOR";
// The scene's window in logical pixels, and the room Windows 10's frame takes around it at 100 %
// (a 30-pixel title bar and 1-pixel borders).
const QSize kWindowSize(400, 500);
const QSize kFrameSize(2, 31);
constexpr double kUnscaledDotsPerInch = 96.0;

} // namespace

QString scaleWindowToFitPrimaryScreen(platform::DisplayProbe &probe)
{
    if (qEnvironmentVariableIsSet(kScaleFactorVariable))
        return QString();
    const std::optional<platform::PrimaryDisplay> display = probe.probePrimaryDisplay();
    if (!display)
        return QString();
    const QSize workArea(display->workAreaWidth, display->workAreaHeight);
    const double systemFactor = display->dotsPerInch / kUnscaledDotsPerInch;
    const double factor = rules::scaleFactorToFit(kWindowSize, kFrameSize, workArea, systemFactor);
    if (factor >= systemFactor)
        return QString();
    // Qt multiplies the screen's own factor by this one.
    qputenv(kScaleFactorVariable, QByteArray::number(factor / systemFactor, 'g', 17));
    return QStringLiteral("Window scaled down to fit the screen's free area %1x%2: scale factor %3 instead of %4, %5x%6 pixels")
        .arg(workArea.width()).arg(workArea.height()).arg(factor).arg(systemFactor)
        .arg(qRound(kWindowSize.width() * factor)).arg(qRound(kWindowSize.height() * factor));
}

void forgetWindowScale()
{
    qunsetenv(kScaleFactorVariable);
}

void keepWindowOnScreen(QWindow &window)
{
    if (!window.screen())
        return;
    const QRect frame = window.frameGeometry();
    const QRect available = window.screen()->availableGeometry();
    const QPoint placed = rules::placeFrameInArea(frame, available);
    if (placed == frame.topLeft())
        return;
    window.setFramePosition(placed);
    LOG_INFO("Installer", QStringLiteral("Window moved into the screen's free area %1x%2+%3+%4: its frame %5x%6 from %7,%8 to %9,%10")
                              .arg(available.width()).arg(available.height()).arg(available.x()).arg(available.y())
                              .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                              .arg(placed.x()).arg(placed.y()));
}

} // namespace startup
