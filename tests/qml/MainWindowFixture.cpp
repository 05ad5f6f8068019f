#include "MainWindowFixture.h"

#include "TestEnvironment.h"
#include "app/AppController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

MainWindowFixture::MainWindowFixture() = default;

MainWindowFixture::~MainWindowFixture()
{
    m_engine.reset();
    for (QProcess *tool : std::as_const(m_tools)) {
        tool->terminate();
        if (!tool->waitForFinished(5000))
            tool->kill();
        tool->waitForFinished(2000);
        delete tool;
    }
}

bool MainWindowFixture::load()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
    const auto roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        return false;
    return waitFor([this] { return m_window->isExposed(); }, 10000);
}

AppController *MainWindowFixture::app() const
{
    if (!m_engine)
        return nullptr;
    return m_engine->singletonInstance<AppController *>(qmlTypeId("Halvaro", 1, 0, "App"));
}

namespace {
QQuickItem *findItem(QQuickItem *under, const QString &objectName)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}
} // namespace

QQuickItem *MainWindowFixture::item(const QString &objectName, QQuickItem *under) const
{
    if (!under)
        under = m_window ? m_window->contentItem() : nullptr;
    return under ? findItem(under, objectName) : nullptr;
}

QRect MainWindowFixture::rectOf(QQuickItem *item) const
{
    if (!item)
        return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

QImage MainWindowFixture::grab() const
{
    QImage image = m_window->grabWindow();
    // Logical pixels, whatever the device pixel ratio.
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(m_window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

QProcess *MainWindowFixture::startTool(const QString &program, const QStringList &arguments)
{
    auto *tool = new QProcess;
    // Headless: on X11 the GUI library would also take options such as --name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool->setProcessEnvironment(env);
    // The tools end with this process, however it ends.
    tool->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool->setStandardOutputFile(QProcess::nullDevice());
    tool->start(hlr::test::binDir() + QLatin1Char('/') + program, arguments);
    m_tools.append(tool);
    return tool;
}

bool MainWindowFixture::waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
