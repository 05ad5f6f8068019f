#include "MainWindowFixture.h"

#include "TestEnvironment.h"
#include "app/AppController.h"
#include "app/QmlModules.h"
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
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
    // As the application starts: Qt's French texts, and every module there.
    QtTranslations::install(*QCoreApplication::instance());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QStringList missing = QmlModules::missingPackages(*m_engine);
    if (!missing.isEmpty()) {
        qWarning().noquote() << QmlModules::message(missing);
        return false;
    }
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

std::array<int, 6> MainWindowFixture::barHues(const QImage &image, const QRect &area)
{
    // The lit channels of each colour as a mask (r = 1, g = 2, b = 4).
    static constexpr std::array<int, 6> masks{0b011, 0b110, 0b010, 0b101, 0b001, 0b100};
    std::array<int, 6> counts{};
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const int c[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            const int top = std::max({c[0], c[1], c[2]});
            if (top < 110)
                continue;
            int mask = 0;
            bool clear = true;
            for (int k = 0; k < 3; ++k) {
                if (c[k] > top * 0.7)
                    mask |= 1 << k;
                else if (c[k] > top * 0.3)
                    clear = false;
            }
            if (!clear)
                continue;
            for (size_t i = 0; i < masks.size(); ++i)
                counts[i] += mask == masks[i];
        }
    }
    return counts;
}

QProcess *MainWindowFixture::startTool(const QString &program, const QStringList &arguments, ToolOutput output)
{
    auto *tool = new QProcess;
    // Headless: on X11 the GUI library would also take options such as --name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool->setProcessEnvironment(env);
    // The tools end with this process, however it ends.
    tool->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (output == DiscardOutput)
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
