#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "app/WallScreens.h"

#include <QQuickStyle>
#include <QScreen>
#include <QSettings>

// The wall full screen on a monitor chosen among two (two X screens, which Qt's
// xcb platform gives as two monitors), and the way back with Escape.
class TestWallScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void storedChoice_data();
    void storedChoice();
    void wallOnTheChosenMonitor();
    void escapeStepsBack_data();
    void escapeStepsBack();
    void openMenuTakesEscapeFirst();
    void onlyInViewerMode();

private:
    bool visible(const QString &objectName) const;
    QObject *wallScreens() const;

    std::unique_ptr<MainWindowFixture> m_fixture;
    QRect m_normal;
};

void TestWallScreen::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // What this test runs on: its own X server with two screens (tests/CMakeLists.txt).
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::screens().at(1)->size(), QSize(1920, 1080));
}

void TestWallScreen::init()
{
    hlr::test::StoredSettings().clear();
    m_fixture = std::make_unique<MainWindowFixture>();
    QVERIFY(m_fixture->load());
    QQuickWindow *window = m_fixture->window();
    QCOMPARE(window->screen(), QGuiApplication::screens().at(0));
    window->requestActivate();
    QVERIFY(MainWindowFixture::waitFor([window] { return window->isActive(); }, 5000));
    m_normal = window->geometry();
}

void TestWallScreen::cleanup() { m_fixture.reset(); }

bool TestWallScreen::visible(const QString &objectName) const
{
    QQuickItem *item = m_fixture->item(objectName);
    return item && item->isVisible();
}

QObject *TestWallScreen::wallScreens() const
{
    return m_fixture->window()->findChild<QObject *>(QStringLiteral("wallScreens"));
}

void TestWallScreen::storedChoice_data()
{
    QTest::addColumn<QStringList>("connected");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("storedIndex");
    QTest::addColumn<int>("expected");

    const QStringList two{QStringLiteral("HDMI-1|LG|27UL|A1"), QStringLiteral("DP-2|Dell|U24|B2")};
    // clang-format off
    QTest::newRow("nothing chosen") << two << QString() << -1 << -1;
    QTest::newRow("same place") << two << two.at(1) << 1 << 1;
    QTest::newRow("monitor moved in the list") << two << two.at(0) << 1 << 0;
    QTest::newRow("monitor unplugged") << QStringList{two.at(0)} << two.at(1) << 1 << -1;
    // clang-format on
    // Monitors that say nothing of themselves look alike: the place tells them apart.
    const QStringList alike{QStringLiteral("screen|||"), QStringLiteral("screen|||")};
    // clang-format off
    QTest::newRow("alike, second") << alike << alike.at(1) << 1 << 1;
    QTest::newRow("alike, place gone") << QStringList{alike.at(0)} << alike.at(1) << 1 << 0;
    QTest::newRow("stored place out of range") << two << two.at(1) << 7 << 1;
    // clang-format on
}

void TestWallScreen::storedChoice()
{
    QFETCH(QStringList, connected);
    QFETCH(QString, stored);
    QFETCH(int, storedIndex);
    QFETCH(int, expected);
    QCOMPARE(WallScreens::resolve(connected, stored, storedIndex), expected);
}

void TestWallScreen::wallOnTheChosenMonitor()
{
    QQuickWindow *window = m_fixture->window();
    QObject *screens = wallScreens();
    QVERIFY(screens);
    QCOMPARE(screens->property("names").toStringList().size(), 2);
    QCOMPARE(screens->property("index").toInt(), -1);

    // The menu entry of the second monitor, as the menu triggers it.
    QVERIFY(QMetaObject::invokeMethod(window, "chooseWallScreen", Q_ARG(QVariant, 1)));
    QCOMPARE(screens->property("index").toInt(), 1);
    QVERIFY(visible(QStringLiteral("banner")));

    QTest::keyClick(window, Qt::Key_F11);
    QScreen *second = QGuiApplication::screens().at(1);
    QVERIFY(MainWindowFixture::waitFor([&] { return window->screen() == second; }, 5000));
    QVERIFY(MainWindowFixture::waitFor([&] { return window->geometry() == second->geometry(); }, 5000));
    QCOMPARE(window->visibility(), QWindow::FullScreen);
    QVERIFY(!visible(QStringLiteral("banner")));
    QVERIFY(!visible(QStringLiteral("mainToolbar")));
    QVERIFY(!window->property("menuBar").value<QQuickItem *>()->isVisible());
    QQuickItem *grid = m_fixture->item(QStringLiteral("tileGrid"));
    QVERIFY(grid && grid->isVisible());
    QVERIFY(
        MainWindowFixture::waitFor([&] { return m_fixture->rectOf(grid) == QRect(QPoint(), second->size()); }, 5000));
    // Pictures and names only: no tile keeps its ⌄ ✎ or its "Choisir une source".
    QQuickItem *tile = m_fixture->item(QStringLiteral("tile0"));
    QVERIFY(tile);
    QVERIFY(!m_fixture->item(QStringLiteral("chooseButton"), tile)->isVisible());
    QVERIFY(!m_fixture->item(QStringLiteral("renameButton"), tile)->isVisible());
    QVERIFY(!m_fixture->item(QStringLiteral("chooseSource"), tile)->isVisible());

    // Remembered for the next start.
    hlr::test::StoredSettings s;
    QCOMPARE(s.value(QStringLiteral("wall/screenIndex")).toInt(), 1);
    QCOMPARE(WallScreens().index(), 1);

    // Made again on the other monitor, the window has the keys once the server says so.
    QVERIFY(MainWindowFixture::waitFor([&] { return window->isActive(); }, 5000));
    QTest::keyClick(window, Qt::Key_Escape);
    const bool back =
        MainWindowFixture::waitFor([&] { return window->screen() == QGuiApplication::screens().at(0); }, 5000);
    QVERIFY2(back, qPrintable(QStringLiteral("wall shown: %1, on %2, active: %3")
                                  .arg(window->property("wallShown").toBool())
                                  .arg(window->screen()->name())
                                  .arg(window->isActive())));
    QVERIFY(MainWindowFixture::waitFor([&] { return window->geometry() == m_normal; }, 5000));
    QVERIFY(window->visibility() != QWindow::FullScreen);
    QVERIFY(visible(QStringLiteral("banner")));
    QVERIFY(visible(QStringLiteral("mainToolbar")));
    QVERIFY(window->property("menuBar").value<QQuickItem *>()->isVisible());
    QVERIFY(m_fixture->item(QStringLiteral("chooseButton"), tile)->isVisible());
}

void TestWallScreen::escapeStepsBack_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<int>("focused");
    QTest::addColumn<bool>("fullScreenAfter");
    QTest::addColumn<int>("focusedAfter");

    // clang-format off
    QTest::newRow("single tile, in the window") << false << 2 << false << -1;
    QTest::newRow("grid, full screen") << true << -1 << false << -1;
    QTest::newRow("single tile, full screen: the tile first") << true << 2 << true << -1;
    QTest::newRow("grid, in the window: nothing") << false << -1 << false << -1;
    // clang-format on
}

void TestWallScreen::escapeStepsBack()
{
    QFETCH(bool, fullScreen);
    QFETCH(int, focused);
    QFETCH(bool, fullScreenAfter);
    QFETCH(int, focusedAfter);

    QQuickWindow *window = m_fixture->window();
    if (fullScreen) {
        QTest::keyClick(window, Qt::Key_F11);
        QVERIFY(MainWindowFixture::waitFor([&] { return window->visibility() == QWindow::FullScreen; }, 5000));
    }
    m_fixture->app()->layout()->setFocused(focused);
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(m_fixture->app()->layout()->focused(), focusedAfter);
    QCOMPARE(window->property("wallShown").toBool(), fullScreenAfter);
    QCOMPARE(visible(QStringLiteral("banner")), !fullScreenAfter);
}

void TestWallScreen::openMenuTakesEscapeFirst()
{
    QQuickWindow *window = m_fixture->window();
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(MainWindowFixture::waitFor([&] { return window->property("wallShown").toBool(); }, 5000));
    QQuickItem *grid = m_fixture->item(QStringLiteral("tileGrid"));
    QVERIFY(MainWindowFixture::waitFor([&] { return grid->width() > 1000; }, 5000));
    QTest::mouseClick(window, Qt::RightButton, {}, m_fixture->rectOf(grid).topLeft() + QPoint(40, 60));
    QObject *menu = nullptr;
    const bool opened = MainWindowFixture::waitFor(
        [&] {
            // Made when first opened, a child of its tile (the picture's parent).
            QQuickItem *tile = m_fixture->item(QStringLiteral("video"), grid)->parentItem();
            menu = tile->findChild<QObject *>(QStringLiteral("sourceMenu"));
            return menu && menu->property("opened").toBool();
        },
        5000);
    QVERIFY(opened);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(MainWindowFixture::waitFor([&] { return !menu->property("visible").toBool(); }, 5000));
    QVERIFY(window->property("wallShown").toBool());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->property("wallShown").toBool());
}

void TestWallScreen::onlyInViewerMode()
{
    QQuickWindow *window = m_fixture->window();
    m_fixture->app()->setMode(AppController::RouterMode);
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(!window->property("wallShown").toBool());
    QVERIFY(visible(QStringLiteral("banner")));

    // Going to the router leaves the full-screen wall.
    m_fixture->app()->setMode(AppController::ViewerMode);
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(window->property("wallShown").toBool());
    m_fixture->app()->setMode(AppController::RouterMode);
    QVERIFY(!window->property("wallShown").toBool());
    QVERIFY(visible(QStringLiteral("banner")));
}

HLR_TEST_MAIN(TestWallScreen)
#include "tst_wallscreen.moc"
