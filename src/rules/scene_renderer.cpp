#include "rules/scene_renderer.h"

#include <QRegularExpression>

namespace rules {

bool softwareRequested(const QString &backendVariable)
{
    return backendVariable == QLatin1String("software") || backendVariable == QLatin1String("softwarecontext");
}

bool parseOpenGlVersion(const QString &version, int *major, int *minor)
{
    static const QRegularExpression leadingVersion(QStringLiteral("^\\s*(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = leadingVersion.match(version);
    if (!match.hasMatch())
        return false;
    *major = match.captured(1).toInt();
    *minor = match.captured(2).toInt();
    return true;
}

SceneRendererChoice chooseSceneRenderer(const GraphicsProbe &probe)
{
    if (softwareRequested(probe.backendVariable))
        return {true, QStringLiteral("QT_QUICK_BACKEND=%1").arg(probe.backendVariable)};
    if (!probe.openGlWindowFailure.isEmpty())
        return {true, QStringLiteral("the OpenGL window of the previous start failed: %1").arg(probe.openGlWindowFailure)};
    if (!probe.contextCreated)
        return {true, QStringLiteral("no OpenGL context could be created")};
    if (!probe.madeCurrent)
        return {true, QStringLiteral("the OpenGL context could not be made current")};
    const QString driver = QStringLiteral("OpenGL %1, %2").arg(probe.version, probe.renderer);
    int major = 0;
    int minor = 0;
    if (!parseOpenGlVersion(probe.version, &major, &minor))
        return {true, QStringLiteral("unreadable OpenGL version (%1)").arg(driver)};
    if (major < kMinimumOpenGlMajor || (major == kMinimumOpenGlMajor && minor < kMinimumOpenGlMinor))
        return {true, QStringLiteral("%1 is older than %2.%3").arg(driver).arg(kMinimumOpenGlMajor).arg(kMinimumOpenGlMinor)};
    return {false, driver};
}

QString oneLineReason(const QString &text)
{
    const int kMaxLength = 200;
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    QString shown;
    for (const QChar character : firstLine) {
        if (character.isPrint())
            shown += character;
    }
    return shown.trimmed().left(kMaxLength);
}

} // namespace rules
