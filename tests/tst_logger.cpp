#include <QtTest>
class Tst : public QObject { Q_OBJECT private slots: void t() {} };
QTEST_GUILESS_MAIN(Tst)
#include "tst_logger.moc"
