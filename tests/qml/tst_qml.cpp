#include "FrameWait.h"
#include "TestEnvironment.h"
#include "TestSender.h"
#include "ndi/NdiReceiver.h"
#include "multiviewer/Tile.h"
#include "settings/ApplicationIdentity.h"

#include <QKeySequence>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include <map>
#include <memory>

// Runs the Qt Quick Test cases of this folder against the application's module,
// each process in its own settings store and NDI domain. The cases reach this
// object as `testSenders` to publish sources of their own, and wait for frames
// with `frames.waitFor(item)`.
class Setup : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void publish(const QString &name) { m_senders[name] = std::make_unique<TestSender>(name); }
    Q_INVOKABLE void withdraw(const QString &name) { m_senders.erase(name); }
    Q_INVOKABLE void withdrawAll() { m_senders.clear(); }
    /// A receiver that receives nothing, kept until the end of the run.
    Q_INVOKABLE QObject *newReceiver()
    {
        auto *receiver = new NdiReceiver(this);
        QQmlEngine::setObjectOwnership(receiver, QQmlEngine::CppOwnership);
        return receiver;
    }
    Q_INVOKABLE int videoSinkCount(QObject *receiver) const
    {
        auto *r = qobject_cast<NdiReceiver *>(receiver);
        return r ? r->videoSinkCount() : -1;
    }
    /// The platform's own quit keys as menus show them: Ctrl+Q under X11, nothing
    /// on a platform that binds none (offscreen keeps Qt's default bindings,
    /// Windows', where quitting has no key).
    Q_INVOKABLE QString platformQuitKeys() const
    {
        return QKeySequence(QKeySequence::Quit).toString(QKeySequence::NativeText);
    }
    /// What a switcher would say of a tile: lamp colours 0-3, brightness 0-3, its label.
    Q_INVOKABLE void setTally(QObject *tile, int left, int right, int text, int brightness, const QString &umd)
    {
        if (auto *t = qobject_cast<Tile *>(tile))
            t->setTally({tally::Colour(left), tally::Colour(right), tally::Colour(text), brightness}, umd);
    }

public slots:
    void applicationAvailable()
    {
        applyApplicationIdentity();
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testSenders"), this);
        engine->rootContext()->setContextProperty(QStringLiteral("frames"), &m_frames);
    }

    void cleanupTestCase() { m_senders.clear(); }

private:
    std::map<QString, std::unique_ptr<TestSender>> m_senders;
    FrameWait m_frames;
};

int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_qml.moc"
