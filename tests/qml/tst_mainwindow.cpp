#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"

#include <QQuickStyle>
#include <QSettings>

// The main window end to end: a test pattern published by another process,
// discovered, picked for tile 0 and drawn there.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void barsInTileZero();
    void windowTitlesAsDesigned_data();
    void windowTitlesAsDesigned();
    void everyDialogOpens_data();
    void everyDialogOpens();
    void openFailureShowsTheAddress();
};

namespace {

QQuickWindow *windowNamed(const QString &name)
{
    for (QWindow *w : QGuiApplication::allWindows()) {
        if (w->objectName() == name)
            return qobject_cast<QQuickWindow *>(w);
    }
    return nullptr;
}

QObject *objectNamed(const QString &name)
{
    for (QWindow *w : QGuiApplication::allWindows()) {
        if (QObject *found = w->findChild<QObject *>(name))
            return found;
    }
    return nullptr;
}

QQuickItem *itemNamed(QQuickItem *under, const QString &name)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The one of that name on screen: the toolbar keeps a hidden twin of some controls.
QQuickItem *shownItemNamed(QQuickItem *under, const QString &name)
{
    for (QQuickItem *child : under->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = shownItemNamed(child, name))
            return found;
    }
    return nullptr;
}

void click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// The texts a window shows, its popups and dialogs included.
void shownTexts(QQuickItem *item, QStringList &texts)
{
    if (!item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        texts.append(text.toString());
    for (QQuickItem *child : item->childItems())
        shownTexts(child, texts);
}

} // namespace

void TestMainWindow::initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

void TestMainWindow::barsInTileZero()
{
    hlr::test::StoredSettings().setValue(QStringLiteral("grid/cols"), 2);
    hlr::test::StoredSettings().setValue(QStringLiteral("grid/rows"), 2);

    MainWindowFixture fixture;
    QProcess *patternTool =
        fixture.startTool(QStringLiteral("halvaro-mire"),
                          {QStringLiteral("--name"), QStringLiteral("Barres"), QStringLiteral("--pattern"),
                           QStringLiteral("bars"), QStringLiteral("--resolution"), QStringLiteral("1280x720"),
                           QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--no-tone")});
    QVERIFY2(patternTool->waitForStarted(10000), qPrintable(patternTool->errorString()));
    QVERIFY(fixture.load());
    AppController *app = fixture.app();
    QVERIFY(app);
    QCOMPARE(app->layout()->visibleCount(), 4);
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

void TestMainWindow::windowTitlesAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("main") << QString() << QStringLiteral("Halvaro Multiviewer");
    QTest::newRow("settings") << QStringLiteral("settingsWindow") << QStringLiteral("Réglages");
    QTest::newRow("about") << QStringLiteral("aboutWindow") << QStringLiteral("À propos");
    QTest::newRow("test patterns") << QStringLiteral("patternWindow") << QStringLiteral("Générateur de mires");
    // clang-format on
}

// The title the window manager shows, read from the X server: the platform
// must not add anything to it.
void TestMainWindow::windowTitlesAsDesigned()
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
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(shown->winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        QSKIP("xprop (x11-utils) cannot read the window's title");
    const QString answer = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    QCOMPARE(answer, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(title));
}

void TestMainWindow::everyDialogOpens_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("cancels");
    const QString main;
    const QString settings = QStringLiteral("settingsWindow");
    // clang-format off
    QTest::newRow("banner logo") << "viewer" << main << QStringList{"addLogo"} << "logoDialog" << true;
    QTest::newRow("settings logo") << "viewer" << settings << QStringList{"companyBlock", "choose"}
                                   << "settingsFileDialog" << true;
    QTest::newRow("title colour") << "viewer" << settings << QStringList{"tabCharter", "titleColorSwatch"}
                                  << "titleColorDialog" << true;
    QTest::newRow("name colour") << "viewer" << main << QStringList{"nameStyleButton", "labelColorSwatch"} << "labelColorDialog" << true;
    QTest::newRow("output popup") << "viewer" << main << QStringList{"outputButton"} << "outputPopup" << false;
    QTest::newRow("scene dialog") << "router" << main << QStringList{"saveSceneButton"} << "sceneDialog" << true;
    QTest::newRow("control popup") << "router" << main << QStringList{"controlButton"} << "controlPopup" << false;
    // clang-format on
}

// Each dialog opened for real, by its control in the real window: a dialog
// that needs a module which is not there crashes only when it opens.
void TestMainWindow::everyDialogOpens()
{
    QFETCH(QString, mode);
    QFETCH(QString, window);
    QFETCH(QStringList, clicks);
    QFETCH(QString, dialog);
    QFETCH(bool, cancels);
    hlr::test::StoredSettings().setValue(QStringLiteral("app/mode"), mode);
    MainWindowFixture fixture;
    QVERIFY(fixture.load());
    QQuickWindow *shown = fixture.window();
    if (!window.isEmpty()) {
        shown = windowNamed(window);
        QVERIFY(shown);
        shown->show();
        shown->requestActivate();
    }
    QVERIFY(MainWindowFixture::waitFor([&] { return shown->isExposed(); }, 10000));
    QQuickItem *under = shown->contentItem();
    for (const QString &name : clicks) {
        QQuickItem *item = nullptr;
        QVERIFY2(MainWindowFixture::waitFor([&] { return (item = shownItemNamed(under, name)) != nullptr; }, 10000),
                 qPrintable(name));
        // A tab or a button is clicked on the way; other names on the way hold the next one.
        if (name == clicks.last() || name.startsWith(QLatin1String("tab")) || name.endsWith(QLatin1String("Button")))
            click(item);
        else
            under = item;
    }
    QObject *opened = objectNamed(dialog);
    QVERIFY2(opened, qPrintable(dialog));
    QVERIFY2(MainWindowFixture::waitFor([&] { return opened->property("visible").toBool(); }, 10000),
             "the dialog did not open");
    // Shown, and in French like the rest of the interface.
    QStringList texts;
    QVERIFY(MainWindowFixture::waitFor(
        [&] {
            texts.clear();
            shownTexts(shown->contentItem(), texts);
            return !cancels || texts.contains(QStringLiteral("Annuler"));
        },
        10000));
    for (const char *english : {"Cancel", "Open", "Filter", "Color", "File name"})
        QVERIFY2(!texts.contains(QLatin1String(english)), qPrintable(texts.join(QLatin1String(" | "))));
    if (cancels)
        QVERIFY2(texts.contains(QStringLiteral("Annuler")), qPrintable(texts.join(QLatin1String(" | "))));
    fixture.grab().save(QStringLiteral("tst_mainwindow-%1.png").arg(dialog));
    QMetaObject::invokeMethod(opened, "close");
    QVERIFY(MainWindowFixture::waitFor([&] { return !opened->property("visible").toBool(); }, 10000));
}

// A document that cannot be opened says where it is, in a field that can be copied.
void TestMainWindow::openFailureShowsTheAddress()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.load());
    const QString path = QStringLiteral("/opt/halvaro/share/Notice.pdf");
    emit fixture.app()->documents()->openFailed(QStringLiteral("Aucun programme de ce système n'ouvre ce document."),
                                                path);
    QQuickWindow *message = windowNamed(QStringLiteral("openFailedWindow"));
    QVERIFY(message);
    QVERIFY(MainWindowFixture::waitFor([&] { return message->isExposed(); }, 10000));
    QQuickItem *field = itemNamed(message->contentItem(), QStringLiteral("openFailedAddress"));
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), path);
    QCOMPARE(field->property("selectedText").toString(), path);
    QVERIFY(field->property("readOnly").toBool());
}

HLR_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
