// The yardstick of the scene benchmark: the smallest Qt Quick window of the installer's size and
// colour, started the way the installer starts (high-DPI scaling, no compiled cache on disk).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.15\n"
                    "import QtQuick.Window 2.15\n"
                    "Window { width: 400; height: 500; visible: true; color: \"#191C20\"; title: \"Bare window\" }\n");
    return application.exec();
}
