#include "app/ApplicationIdentity.h"
#include "TestEnvironment.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Runs the Qt Quick Test cases of this folder against the application's module,
// each process in its own settings store and NDI domain.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        applyApplicationIdentity();
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_qml.moc"
