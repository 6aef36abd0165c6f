#include "file_work_pool.h"

#include <QThreadPool>

Q_GLOBAL_STATIC(QThreadPool, pool)

QThreadPool *fileWorkPool()
{
    return pool();
}
