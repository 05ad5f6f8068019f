/*
 * A table of tick counts and frame rates is run through ndi::Timecode, and the text is compared
 * with the expected hours, minutes, seconds and frame. The rows cover frame rounding, dates,
 * unusable rates and values that stand for no timecode.
 */
#include "TestEnvironment.h"

#include "ndi/Timecode.h"

#include <limits>

namespace {
constexpr int64_t kSecond = 10'000'000;
// Ticks since midnight; the product needs 64 bits, as 23:59:59 is already 863,990,000,000.
constexpr int64_t at(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * kSecond; }
} // namespace

// A frame's timecode as a tile shows it.
class TestTimecode : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        QTest::addColumn<QString>("text");

        // clang-format off
        QTest::newRow("midnight") << qint64(0) << 25 << 1 << QStringLiteral("00:00:00:00");
        // One frame at 25 fps is 400,000 ticks, so frame 12 starts 0.48 s into the second.
        QTest::newRow("25 fps, frame 12") << qint64(at(10, 20, 30) + 12 * 400'000) << 25 << 1
                                          << QStringLiteral("10:20:30:12");
        // 9,999,999 / 200,000 is just under 50, and must give 49, not a frame 50.
        QTest::newRow("last frame of a second") << qint64(at(23, 59, 59) + kSecond - 1) << 50 << 1
                                                << QStringLiteral("23:59:59:49");
        // Times rounded to 100 ns put a frame a tick before its place.
        QTest::newRow("29.97, a tick early") << qint64(at(1, 0, 0) + 29 * 1001 * kSecond / 30000) << 30000 << 1001
                                             << QStringLiteral("01:00:00:29");
        // The exact place is 9,843,166.67 ticks; the division drops the fraction and the 1 puts
        // the time just past it.
        QTest::newRow("59.94, frame 59") << qint64(at(1, 0, 0) + 59 * 1001 * kSecond / 60000 + 1) << 60000 << 1001
                                         << QStringLiteral("01:00:00:59");
        QTest::newRow("the date goes") << qint64(20'000 * 86'400 * kSecond + at(7, 8, 9)) << 25 << 1
                                       << QStringLiteral("07:08:09:00");
        // Without a usable rate the time still shows and only the frame field is dashed.
        QTest::newRow("no rate") << qint64(at(7, 8, 9)) << 0 << 0 << QStringLiteral("07:08:09:--");
        QTest::newRow("negative rate") << qint64(at(7, 8, 9)) << -25 << 1 << QStringLiteral("07:08:09:--");
        QTest::newRow("none") << qint64(-1) << 25 << 1 << QString();
        QTest::newRow("left to the runtime") << std::numeric_limits<qint64>::max() << 25 << 1 << QString();
        // The frame field grows to three digits when needed.
        QTest::newRow("120 fps") << qint64(at(0, 0, 1) + kSecond - 1) << 120 << 1 << QStringLiteral("00:00:01:119");
        // clang-format on
    }
    void text()
    {
        QFETCH(qint64, ticks);
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        QFETCH(QString, text);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE((ndi::Timecode{ticks, rateN, rateD}.text()), text);
    }
};

HLR_TEST_MAIN(TestTimecode)
#include "tst_timecode.moc"
