#include "MainWindowFixture.h"
#include "OverlayProbes.h"
#include "TestEnvironment.h"
#include "../common/TestSender.h"
#include "app/AppController.h"
#include "multiviewer/Tile.h"
#include "multiviewer/TileOverlays.h"
#include "ndi/NdiReceiver.h"

#include <QQuickStyle>

#include <cmath>
#include <memory>

// A tile's marks and its source's timecode in the real window, over a mid-grey
// 16:9 picture that a narrower tile shows between black bars.
class TestOverlays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void marksOverThePicture_data();
    void marksOverThePicture();
    void timecodeInTheHeader();

private:
    QQuickItem *video() const;
    QRectF picture() const;

    std::unique_ptr<hlr::test::TestSender> m_sender;
    std::unique_ptr<MainWindowFixture> m_fixture;
};

namespace {
// 10:20:30 and 12 frames at 25 frames per second, in 100 ns units.
constexpr int64_t kStamp = (10 * 3600 + 20 * 60 + 30) * int64_t(10'000'000) + 12 * 400'000;
} // namespace

void TestOverlays::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    m_sender = std::make_unique<hlr::test::TestSender>(QStringLiteral("Marks"));
    QVERIFY(m_sender->isValid());
    m_sender->setTimecode(kStamp);
    m_sender->repeatUyvy(1280, 720, 128, 40, 25, 1);
    m_fixture = std::make_unique<MainWindowFixture>();
    QVERIFY(m_fixture->load());
    AppController *app = m_fixture->app();
    app->layout()->setCols(2);
    app->layout()->setRows(2);
    QVERIFY(MainWindowFixture::waitFor([&] { return app->sources().contains(m_sender->name()); }, 15000));
    app->assign(0, m_sender->name());
    QVERIFY(MainWindowFixture::waitFor([&] { return app->slotAt(0)->receiver()->connected(); }, 15000));
    // The tile is wider than the picture: black bars on both sides, once a
    // picture gives the video its size.
    QVERIFY(MainWindowFixture::waitFor([&] { return picture().width() + 20 < video()->width(); }, 10000));
    QVERIFY(std::abs(picture().width() / picture().height() - 16.0 / 9.0) < 0.01);
}

void TestOverlays::cleanupTestCase()
{
    m_fixture.reset();
    m_sender.reset();
}

QQuickItem *TestOverlays::video() const
{
    return m_fixture->item(QStringLiteral("video"), m_fixture->item(QStringLiteral("tileGrid")));
}

QRectF TestOverlays::picture() const
{
    QQuickItem *v = video();
    const QRectF content = v ? v->property("contentRect").toRectF() : QRectF();
    return content.isEmpty() ? QRectF() : v->mapRectToScene(content);
}

void TestOverlays::marksOverThePicture_data()
{
    QTest::addColumn<int>("marks");
    // clang-format off
    QTest::newRow("none") << 0;
    QTest::newRow("action safe") << int(TileOverlays::ActionSafe);
    QTest::newRow("title safe") << int(TileOverlays::TitleSafe);
    QTest::newRow("centre cross") << int(TileOverlays::CentreCross);
    QTest::newRow("4:3") << int(TileOverlays::FourThree);
    QTest::newRow("all") << TileOverlays::AllMarks;
    // clang-format on
}

void TestOverlays::marksOverThePicture()
{
    QFETCH(int, marks);
    // The name band lies over the top of the picture, marks included.
    m_fixture->app()->labels()->setShow(false);
    m_fixture->app()->slotAt(0)->setOverlays(marks);
    const QRectF p = picture();
    const QList<hlr::test::MarkProbe> probes = hlr::test::markProbes(p, marks);
    const QPoint bar(int(p.left()) - 3, int(p.top() + 0.3 * p.height()));
    QStringList failed;
    // The window draws the change in its next frames.
    MainWindowFixture::waitFor(
        [&] {
            const QImage image = m_fixture->grab();
            failed = hlr::test::failedProbes(image, probes);
            if (hlr::test::hueOf(image.pixel(bar)) != hlr::test::Hue::Black)
                failed.append(QStringLiteral("a mark outside the picture"));
            return failed.isEmpty();
        },
        5000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
}

void TestOverlays::timecodeInTheHeader()
{
    Tile *tile = m_fixture->app()->slotAt(0);
    m_fixture->app()->labels()->setShow(true);
    QQuickItem *grid = m_fixture->item(QStringLiteral("tileGrid"));
    QQuickItem *timecode = m_fixture->item(QStringLiteral("timecode"), grid);
    QVERIFY(timecode);
    tile->setOverlays(TileOverlays::ActionSafe);
    QVERIFY(!timecode->isVisible());
    tile->setOverlays(TileOverlays::ActionSafe | TileOverlays::Timecode);
    QVERIFY(MainWindowFixture::waitFor([&] { return timecode->isVisible(); }, 5000));
    QCOMPARE(timecode->property("text").toString(), QStringLiteral("10:20:30:12"));
    // Whole and inside the tile (the picture's item fills it).
    QVERIFY(m_fixture->rectOf(video()).contains(m_fixture->rectOf(timecode)));
    tile->setOverlays(0);
    QVERIFY(!timecode->isVisible());
}

HLR_TEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
