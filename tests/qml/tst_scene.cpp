// Qt Quick Test cases of the installer's scene (tests/qml/tst_*.qml), with stand-ins for the
// engine, the logger and the Windows manager published as the program publishes the real ones.
#include "stand_ins.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#if defined(__SANITIZE_ADDRESS__)
// What stays allocated at exit belongs to the GL driver (unloaded before the report, so its frames
// cannot be named), the D-Bus client and Qt's caches, not to the scene. Memory errors are still caught.
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}
#endif

class SceneSetup : public QObject
{
    Q_OBJECT

public:
    // The threaded render loop advances animations and timers by an assumed 60 Hz frame interval;
    // a virtual display has no vertical sync, renders much faster and runs them early. The basic
    // loop follows the clock.
    SceneSetup()
    {
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
            qputenv("QSG_RENDER_LOOP", "basic");
        // The folder dialog keeps its settings in the configuration folder: one of our own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configFolder.path()));
    }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // As the program has them when its scene runs (the folder dialog keeps its settings).
        QCoreApplication::setApplicationName(QStringLiteral("KorvaneInstaller"));
        QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("https://zentrova.example/"));
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("installManager"), &m_installManager);
        context->setContextProperty(QStringLiteral("winManager"), &m_winManager);
        context->setContextProperty(QStringLiteral("logger"), &m_logger);
    }

private:
    QTemporaryDir m_configFolder;
    StandInInstallManager m_installManager;
    StandInWinManager m_winManager;
    StandInLogger m_logger;
};

QUICK_TEST_MAIN_WITH_SETUP(scene, SceneSetup)

#include "tst_scene.moc"
