// The yardstick of the scene benchmark: the smallest Qt Quick window of the installer's size and
// colour, started the way the installer starts (high-DPI scaling, no compiled cache on disk).
// With --moving-square it shows one small square moving for ever: the least a window that animates
// something costs, the yardstick of the idle cost.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication application(argc, argv);
    const bool movingSquare = application.arguments().contains(QStringLiteral("--moving-square"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray("import QtQuick 2.15\n"
                               "import QtQuick.Window 2.15\n"
                               "Window { width: 400; height: 500; visible: true; color: \"#191C20\"; title: \"Bare window\"\n")
                    + (movingSquare ? "Rectangle { width: 20; height: 20; color: \"#0066FE\"; y: 240\n"
                                      "    NumberAnimation on x { from: 0; to: 380; duration: 4000; loops: Animation.Infinite } }\n"
                                    : "")
                    + "}\n");
    return application.exec();
}
