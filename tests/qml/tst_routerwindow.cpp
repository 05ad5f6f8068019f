#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QQuickStyle>
#include <QSettings>
#include <QTest>

#include <array>

// The router screen end to end: two test patterns published by another process,
// one routed to output 1 by clicking its crosspoint, its bars drawn in the
// output's thumbnail.
class TestRouterWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickRoutesBarsToOutputOne();

private:
    void click(MainWindowFixture &fixture, QQuickItem *item);
};

void TestRouterWindow::initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

void TestRouterWindow::click(MainWindowFixture &fixture, QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(fixture.window(), Qt::LeftButton, {}, fixture.rectOf(item).center());
}

void TestRouterWindow::clickRoutesBarsToOutputOne()
{
    hlr::test::StoredSettings().setValue(QStringLiteral("app/mode"), QStringLiteral("router"));
    hlr::test::StoredSettings().setValue(QStringLiteral("router/count"), 4);

    MainWindowFixture fixture;
    const QStringList common{QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--rate"),
                             QStringLiteral("0"), QStringLiteral("--no-tone")};
    for (const auto &[name, pattern] : {std::pair{"Barres", "bars"}, std::pair{"Rampe", "ramp"}}) {
        QProcess *patternTool = fixture.startTool(QStringLiteral("halvaro-mire"),
                                                  QStringList{QStringLiteral("--name"), QLatin1String(name),
                                                              QStringLiteral("--pattern"), QLatin1String(pattern)}
                                                      + common);
        QVERIFY2(patternTool->waitForStarted(10000), qPrintable(patternTool->errorString()));
    }
    QVERIFY(fixture.load());
    RouterEngine *router = fixture.app()->router();
    QVERIFY(fixture.item(QStringLiteral("matrix")));

    QString bars, ramp;
    QVERIFY2(MainWindowFixture::waitFor(
                 [&] {
                     for (const QString &input : router->inputs()) {
                         if (input.endsWith(QLatin1String(" (Barres)")))
                             bars = input;
                         else if (input.endsWith(QLatin1String(" (Rampe)")))
                             ramp = input;
                     }
                     return !bars.isEmpty() && !ramp.isEmpty();
                 },
                 20000),
             "the published patterns never became inputs");

    // The docked viewer stands at the right from the start, the matrix beside it.
    const QRect matrix = fixture.rectOf(fixture.item(QStringLiteral("matrix")));
    const QRect viewer = fixture.rectOf(fixture.item(QStringLiteral("dockedViewer")));
    QCOMPARE(viewer.width(), 360);
    QCOMPARE(viewer.right(), 1399);
    QCOMPARE(matrix.left(), 0);
    QCOMPARE(matrix.width(), 1400 - 360 - 5);

    RouterOutput *out = router->outputAt(0);
    QVERIFY(out->source().isEmpty() && !out->enabled());
    QQuickItem *header = fixture.item(QStringLiteral("header0"));
    QVERIFY(header);
    click(fixture, fixture.item(QStringLiteral("enabledSwitch"), header));
    QVERIFY(out->enabled());
    QQuickItem *row = nullptr;
    QVERIFY(MainWindowFixture::waitFor([&] { return (row = fixture.item(QStringLiteral("row-") + bars)); }, 5000));
    QQuickItem *cross = fixture.item(QStringLiteral("cross0"), row);
    QVERIFY(cross && !cross->property("on").toBool());
    click(fixture, cross);
    QCOMPARE(out->source(), bars);
    QVERIFY(cross->property("on").toBool());
    QVERIFY(out->enabled());

    const QRect thumbnail = fixture.rectOf(fixture.item(QStringLiteral("thumbnail"), header));
    QVERIFY(thumbnail.width() >= 100);
    QImage shot;
    const int share = thumbnail.width() * thumbnail.height() / 40;
    const bool drawn = MainWindowFixture::waitFor(
        [&] {
            shot = fixture.grab();
            const auto counts = MainWindowFixture::barHues(shot, thumbnail);
            return std::all_of(counts.begin(), counts.end(), [&](int n) { return n > share; });
        },
        20000);
    shot.save(QStringLiteral("tst_routerwindow.png"));
    QVERIFY2(drawn, "the bars never showed in output 1's thumbnail (see tst_routerwindow.png)");
    QVERIFY(MainWindowFixture::waitFor([&] { return out->live(); }, 5000));

    // The other outputs show nothing, and the ramp's row is not lit.
    for (int i = 1; i < 4; ++i) {
        const QRect other =
            fixture.rectOf(fixture.item(QStringLiteral("thumbnail"), fixture.item(QStringLiteral("header%1").arg(i))));
        const auto counts = MainWindowFixture::barHues(shot, other);
        for (int n : counts)
            QVERIFY2(n < 10, "bar colours outside output 1");
    }
    QVERIFY(
        !fixture.item(QStringLiteral("cross0"), fixture.item(QStringLiteral("row-") + ramp))->property("on").toBool());

    // A second click disconnects and leaves the output on.
    click(fixture, cross);
    QVERIFY(out->source().isEmpty());
    QVERIFY(out->enabled());

    // An input whose source refuses connections says so on its label, and no more once it answers.
    auto unreachableShown = [&](const QString &input) {
        QQuickItem *text = fixture.item(QStringLiteral("unreachableText"), fixture.item(QStringLiteral("input-") + input));
        return text && text->isVisible() && text->property("text").toString() == QLatin1String("injoignable");
    };
    QVERIFY(!unreachableShown(ramp));
    router->setUnreachable({ramp});
    QVERIFY(MainWindowFixture::waitFor([&] { return unreachableShown(ramp); }, 2000));
    QVERIFY(!unreachableShown(bars));
    router->setUnreachable({});
    QVERIFY(MainWindowFixture::waitFor([&] { return !unreachableShown(ramp); }, 2000));
}

HLR_TEST_MAIN(TestRouterWindow)
#include "tst_routerwindow.moc"
