#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "multiviewer/Slot.h"
#include "ndi/NdiReceiver.h"

#include <QQuickStyle>

// The main window end to end: a test pattern published by another process,
// discovered, picked for tile 0 and drawn there.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void barsInTileZero();
    void windowTitlesAsDesigned_data();
    void windowTitlesAsDesigned();
};

void tst_MainWindow::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

void tst_MainWindow::barsInTileZero()
{
    QSettings().setValue(QStringLiteral("grid/cols"), 2);
    QSettings().setValue(QStringLiteral("grid/rows"), 2);

    MainWindowFixture fixture;
    QProcess *mire = fixture.startTool(
        QStringLiteral("halvaro-mire"),
        {QStringLiteral("--name"), QStringLiteral("Barres"), QStringLiteral("--pattern"), QStringLiteral("bars"),
         QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--rate"),
         QStringLiteral("0"), QStringLiteral("--no-tone")});
    QVERIFY2(mire->waitForStarted(10000), qPrintable(mire->errorString()));
    QVERIFY(fixture.load());
    AppController *app = fixture.app();
    QVERIFY(app);
    QCOMPARE(app->visibleCount(), 4);
    QCOMPARE(fixture.window()->size(), QSize(1400, 900));

    QString name;
    QVERIFY2(MainWindowFixture::waitFor(
                 [&] {
                     for (const QString &s : app->sources()) {
                         if (s.endsWith(QLatin1String(" (Barres)")))
                             name = s;
                     }
                     return !name.isEmpty();
                 },
                 20000),
             "the published pattern was never discovered");
    app->assign(0, name);

    QQuickItem *tiles[4];
    for (int i = 0; i < 4; ++i) {
        tiles[i] = fixture.item(QStringLiteral("tile%1").arg(i));
        QVERIFY(tiles[i]);
    }
    const QRect tile0 = fixture.rectOf(tiles[0]);
    QVERIFY(tile0.width() > 600 && tile0.height() > 250);

    // Every bar colour covers a fair share of tile 0 once frames flow.
    QImage shot;
    const int share = tile0.width() * tile0.height() / 200;
    const bool drawn = MainWindowFixture::waitFor(
        [&] {
            shot = fixture.grab();
            const auto counts = MainWindowFixture::barHues(shot, tile0);
            return std::all_of(counts.begin(), counts.end(), [&](int n) { return n > share; });
        },
        20000);
    shot.save(QStringLiteral("tst_mainwindow.png"));
    QVERIFY2(drawn, "the bars never showed in tile 0 (see tst_mainwindow.png)");
    QVERIFY(app->slotAt(0)->receiver()->connected());

    for (int i = 1; i < 4; ++i) {
        const QRect area = fixture.rectOf(tiles[i]);
        const auto counts = MainWindowFixture::barHues(shot, area);
        for (int n : counts)
            QVERIFY2(n < area.width() * area.height() / 1000, "bar colours outside tile 0");
        auto *placeholder = fixture.item(QStringLiteral("chooseSource"), tiles[i]);
        QVERIFY(placeholder);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->property("text").toString(), QStringLiteral("Choisir une source"));
        // The text is drawn: light grey pixels where the placeholder lies.
        const QRect text = fixture.rectOf(placeholder);
        QVERIFY(area.contains(text.center()));
        int lit = 0;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                lit += qGray(shot.pixel(x, y)) > 90;
        QVERIFY2(lit > 30, "the placeholder text is not drawn");
    }
    auto *placeholder0 = fixture.item(QStringLiteral("chooseSource"), tiles[0]);
    QVERIFY(!placeholder0->isVisible());
}

void tst_MainWindow::windowTitlesAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("main") << QString() << QStringLiteral("Halvaro Multiviewer");
    QTest::newRow("settings") << QStringLiteral("settingsWindow") << QStringLiteral("Réglages");
    QTest::newRow("about") << QStringLiteral("aboutWindow") << QStringLiteral("À propos");
    QTest::newRow("test patterns") << QStringLiteral("mireWindow") << QStringLiteral("Générateur de mires");
}

// The title the window manager shows, read from the X server: the platform
// must not add anything to it.
void tst_MainWindow::windowTitlesAsDesigned()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    MainWindowFixture fixture;
    QVERIFY(fixture.load());
    QQuickWindow *shown = fixture.window();
    if (!window.isEmpty()) {
        shown = nullptr;
        for (QWindow *w : QGuiApplication::allWindows()) {
            if (w->objectName() == window)
                shown = qobject_cast<QQuickWindow *>(w);
        }
        QVERIFY(shown);
        shown->show();
    }
    QVERIFY(MainWindowFixture::waitFor([&] { return shown->isExposed(); }, 10000));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(shown->winId()),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        QSKIP("xprop (x11-utils) cannot read the window's title");
    const QString answer = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    QCOMPARE(answer, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(title));
}

HLR_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
