// scene_runner SCENE [args...]: the installer's entry point with SCENE as its main document,
// so tests can observe the published objects and exercise the load guard.
#include "startup.h"

#include <QUrl>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    startup::SceneAddresses scenes;
    scenes.main = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    argv[1] = argv[0];
    return startup::run(argc - 1, argv + 1, scenes);
}
