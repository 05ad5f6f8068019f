/*
 * Works the test-pattern window by mouse clicks and checks the result on the generator, on the
 * row's texts and in frames that separate halvaro-probe processes write to files. One test starts
 * a pattern, compares a dumped frame with seven bar colours, then changes the pattern while a
 * second probe is connected. The other lets a process take the source name before the window loads
 * and expects the start to be refused. The generator runs in the test's own process, so waits on
 * the receiving probes are polled through waitFor instead of blocking.
 */
#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "generators/PatternGenerator.h"
#include "picture/Patterns.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>

// A test pattern started from the test-pattern window is received by the probe
// in another process, and a pattern picked in the window while it runs is what
// the probe sees next.
class TestPatternEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowDrivesTheStream();
    void nameHeldElsewhereIsSaidOnTheRow();

private:
    static void click(QQuickItem *item);
    // The test-pattern window once it is on screen, or null after 10 s.
    static QQuickWindow *shownPatternWindow();
    // Opens `box` and picks the entry that reads `text` in its popup.
    static bool choose(QQuickItem *box, const QString &text);
    // The colours at the middle of each of the seven columns, at 15 % of the height:
    // above every caption, clear of the logos (there are none here).
    static QList<QColor> columns(const QImage &frame);
};

void TestPatternEndToEnd::initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

void TestPatternEndToEnd::click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

QQuickWindow *TestPatternEndToEnd::shownPatternWindow()
{
    // Stays null until a window matches both the name and the exposure test, so the result of
    // waitFor need not be looked at.
    QQuickWindow *window = nullptr;
    MainWindowFixture::waitFor(
        [&] {
            for (QWindow *w : QGuiApplication::topLevelWindows()) {
                if (w->objectName() == QLatin1String("patternWindow") && w->isExposed())
                    window = qobject_cast<QQuickWindow *>(w);
            }
            return window != nullptr;
        },
        10000);
    return window;
}

namespace {
// Buttons are recognised by class name through the meta-object, which needs no private Qt header.
// The delegates of a combo box popup usually derive from that class, while a plain label with the
// same text is passed over.
QQuickItem *findButton(QQuickItem *under, const QString &text)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->isVisible() && child->inherits("QQuickAbstractButton") && child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = findButton(child, text))
            return found;
    }
    return nullptr;
}
} // namespace

// Returns true only once the box itself reads the wanted text, and false if it has no popup or
// three attempts fail. An attempt waits up to 5 s for the entry and 3 s for the choice, so a
// failure can take about 24 s.
bool TestPatternEndToEnd::choose(QQuickItem *box, const QString &text)
{
    auto *popup = box->property("popup").value<QObject *>();
    if (!popup)
        return false;
    // A popup can close again before it takes the click (a busy machine): open it anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Clicking a box whose popup is already open would close it.
        if (!popup->property("opened").toBool())
            click(box);
        // Cleared on each attempt, since an entry found earlier may have gone with its popup.
        QQuickItem *entry = nullptr;
        MainWindowFixture::waitFor(
            [&] {
                // The search starts at the window's content because a popup's items are shown in
                // the window's overlay, not beneath the box.
                entry = popup->property("opened").toBool() ? findButton(box->window()->contentItem(), text) : nullptr;
                return entry && entry->window();
            },
            5000);
        // The wait may have ended on its time limit, and click() needs an entry that is in a
        // window.
        if (!entry || !entry->window())
            continue;
        click(entry);
        if (MainWindowFixture::waitFor([&] { return box->property("currentText").toString() == text; }, 3000))
            return true;
    }
    return false;
}

QList<QColor> TestPatternEndToEnd::columns(const QImage &frame)
{
    QList<QColor> colours;
    // For a frame of 1280 by 720 the samples lie on row 108, from x = 91 for the first column to x
    // = 1188 for the last, each in the middle of a bar about 183 pixels wide.
    for (int i = 0; i < 7; ++i)
        colours.append(frame.pixelColor(int((i + 0.5) * frame.width() / 7), int(0.15 * frame.height())));
    return colours;
}

void TestPatternEndToEnd::windowDrivesTheStream()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.load());
    AppController *app = fixture.app();
    QCOMPARE(app->generators()->generators().size(), 1);
    PatternGenerator *generator = app->generators()->generators().first();

    QQuickItem *button = fixture.item(QStringLiteral("patternButton"));
    QVERIFY(button);
    click(button);
    QQuickWindow *window = shownPatternWindow();
    QVERIFY(window);
    QQuickItem *row = fixture.item(QStringLiteral("patternRow0"), window->contentItem());
    QVERIFY(row);
    // Looks only inside this row, so a control of the same name elsewhere in the window is not
    // picked up.
    auto control = [&](const char *name) { return fixture.item(QLatin1String(name), row); };

    QVERIFY(choose(control("resolutionBox"), QStringLiteral("1280×720")));
    QCOMPARE(generator->resolution(), 0);
    // Nothing has chosen a pattern yet: the bars are what a new generator starts with, and the
    // first probe relies on it.
    QCOMPARE(generator->pattern(), int(patterns::SmpteBars));
    click(control("startButton"));
    QVERIFY(generator->running());
    QCOMPARE(control("startButton")->property("text").toString(), QStringLiteral("Arrêter"));

    QString name;
    QVERIFY2(MainWindowFixture::waitFor(
                 [&] {
                     for (const QString &s : app->sources()) {
                         if (s.endsWith(QLatin1String(" (Mire 1)")))
                             name = s;
                     }
                     return !name.isEmpty();
                 },
                 20000),
             "the started pattern was never discovered");

    QTemporaryDir dir;
    const QString barsFile = dir.filePath(QStringLiteral("bars.ppm"));
    const QString whiteFile = dir.filePath(QStringLiteral("white.ppm"));
    const QString probe = hlr::test::binDir() + QLatin1String("/halvaro-probe");

    QProcess first;
    first.start(probe, {QStringLiteral("--source"), name, QStringLiteral("--seconds"), QStringLiteral("1"),
                        QStringLiteral("--timeout"), QStringLiteral("15"), QStringLiteral("--dump"), barsFile});
    // waitForFinished() would block this thread's event loop, while the generator being received
    // belongs to this process.
    QVERIFY(MainWindowFixture::waitFor([&] { return first.state() == QProcess::NotRunning; }, 30000));
    // The exit status comes first because an exit code means nothing after a crash.
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
             first.readAllStandardError().constData());
    const QImage bars(barsFile);
    // An image that could not be read is null and has size 0 by 0, so this also catches a missing
    // dump before any pixel is sampled.
    QCOMPARE(bars.size(), QSize(1280, 720));
    // Bars at 75 % intensity, 0.75 × 255 being about 191: grey, yellow, cyan, green, magenta, red,
    // blue from left to right.
    const QList<QColor> expected{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    const QList<QColor> got = columns(bars);
    for (int i = 0; i < 7; ++i) {
        const QColor &a = got.at(i), &b = expected.at(i);
        // Each channel may be off by up to 23, so 191 accepts 168 to 214 and 0 accepts up to 23:
        // room for colour conversion, with no overlap between the two levels.
        QVERIFY2(qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24,
                 qPrintable(QStringLiteral("bar %1 is %2").arg(i).arg(a.name())));
    }

    // A second probe stays connected while the pattern changes in the window.
    QProcess second;
    second.start(probe, {QStringLiteral("--source"), name, QStringLiteral("--seconds"), QStringLiteral("3"),
                         QStringLiteral("--timeout"), QStringLiteral("15"), QStringLiteral("--dump"), whiteFile});
    QByteArray output;
    QVERIFY2(MainWindowFixture::waitFor(
                 [&] {
                     // Gathered across reads because a line can arrive in pieces. The pattern is
                     // changed only after the probe has reported itself connected, so the change
                     // happens during its reception.
                     output += second.readAllStandardOutput();
                     return output.contains("t=1 connected=1");
                 },
                 20000),
             output.constData());
    QVERIFY(choose(control("patternBox"), QStringLiteral("Blanc")));
    QCOMPARE(generator->pattern(), int(patterns::White));
    // Picking another pattern must not stop the stream, or the second probe would lose its source.
    QVERIFY(generator->running());
    QVERIFY(MainWindowFixture::waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             second.readAllStandardError().constData());
    // Only a frame received after the change can be white, so this dump shows that the choice
    // reached the stream.
    const QImage white(whiteFile);
    QCOMPARE(white.size(), QSize(1280, 720));
    for (const QColor &c : columns(white))
        QVERIFY2(c.red() > 230 && c.green() > 230 && c.blue() > 230, qPrintable(c.name()));

    // The same button starts and stops the pattern, as its text "Arrêter" announced above.
    click(control("startButton"));
    QVERIFY(!generator->running());
}

// The README's own example: a "Mire 1" already published by another process.
void TestPatternEndToEnd::nameHeldElsewhereIsSaidOnTheRow()
{
    QProcess holder;
    holder.start(
        hlr::test::binDir() + QLatin1String("/halvaro-probe"),
        {QStringLiteral("--send"), QStringLiteral("Mire 1"), QStringLiteral("--size"), QStringLiteral("64x36")});
    // A failing QVERIFY leaves the function at once; the guard still ends the process then, and
    // runs before the QProcess is destroyed.
    const auto stopHolder = qScopeGuard([&] {
        holder.terminate();
        holder.waitForFinished(5000);
    });
    // The name must be held before the window loads, otherwise the first pattern could take "Mire
    // 1" itself.
    QVERIFY(holder.waitForReadyRead(20000) && holder.readLine().startsWith("ready source="));

    MainWindowFixture fixture;
    QVERIFY(fixture.load());
    PatternGenerator *generator = fixture.app()->generators()->generators().first();
    // The first pattern takes the first name free; given the held one, it is refused.
    QCOMPARE(generator->name(), QStringLiteral("Mire 2"));
    generator->setName(QStringLiteral("Mire 1"));
    click(fixture.item(QStringLiteral("patternButton")));
    QQuickWindow *window = shownPatternWindow();
    QVERIFY(window);
    QQuickItem *row = fixture.item(QStringLiteral("patternRow0"), window->contentItem());
    QVERIFY(row);
    click(fixture.item(QStringLiteral("startButton"), row));
    // Polled because the refusal may come after the click has returned. The row must then give the
    // reason and offer the start again.
    QVERIFY(MainWindowFixture::waitFor([&] { return !generator->running(); }, 10000));
    QCOMPARE(fixture.item(QStringLiteral("problemLabel"), row)->property("text").toString(),
             QStringLiteral("Nom déjà utilisé sur le réseau"));
    QCOMPARE(fixture.item(QStringLiteral("startButton"), row)->property("text").toString(), QStringLiteral("Démarrer"));
}

HLR_TEST_MAIN(TestPatternEndToEnd)
#include "tst_pattern_e2e.moc"
