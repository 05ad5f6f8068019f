// halvaro-probe as tests and users run it: its lines, its exit codes, and the
// picture it dumps.
#include "ProbeProcess.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The `key=value` pairs of one output line.
QMap<QString, QString> fields(const QByteArray &line)
{
    QMap<QString, QString> out;
    // The pattern is built once and shared by later calls. A value ends at the first white space,
    // so "connected=1 width=640" gives connected 1 and width 640. A key given twice keeps its last
    // value.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\\S+)"));
    auto it = pair.globalMatch(QString::fromUtf8(line));
    while (it.hasNext()) {
        const auto m = it.next();
        out.insert(m.captured(1), m.captured(2));
    }
    return out;
}

QList<QByteArray> linesStarting(const QByteArray &output, const QByteArray &prefix)
{
    QList<QByteArray> out;
    // The split takes the newlines off, so a caller can compare a whole line for equality.
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith(prefix))
            out << line;
    return out;
}

} // namespace

class TestNdiProbe : public QObject
{
    Q_OBJECT

private slots:
    void missingSourceFailsClearly()
    {
        QByteArray output;
        // Half a second without the source ends in exit code 2, which sets it apart from the 64 of
        // a refused option.
        const int code = ProbeProcess::run({"--source", "NOWHERE (Nothing)", "--timeout", "0.5"}, output);
        QCOMPARE(code, 2);
        QVERIFY(linesStarting(output, "t=").isEmpty());
    }

    void badOptionIsRefused()
    {
        QByteArray output;
        // The size has no "x" and no height. 64 is EX_USAGE of sysexits.h.
        QCOMPARE(ProbeProcess::run({"--size", "12"}, output), 64);
    }

    void listsAndWatchesASource_data()
    {
        QTest::addColumn<bool>("lowest");
        QTest::addColumn<int>("width");
        // clang-format off
        QTest::newRow("full") << false << 1280;
        // The sender makes 1280x720 in both rows; the lowest bandwidth is expected to halve that.
        QTest::newRow("lowest") << true << 640;
        // clang-format on
    }

    void listsAndWatchesASource()
    {
        QFETCH(bool, lowest);
        QFETCH(int, width);
        ProbeProcess sender;
        // The bool becomes 0 or 1 in the name, so the two rows use different sources. The returned
        // name is the one that --list and --source work with.
        const QString name = sender.startSender(QStringLiteral("Probe %1").arg(lowest),
                                                {"--size", "1280x720", "--fourcc", "BGRX", "--audio"});
        QVERIFY(!name.isEmpty());

        QByteArray list;
        QCOMPARE(ProbeProcess::run({"--list", "--timeout", "1"}, list), 0);
        // This compares whole lines, so a source whose name merely begins like this one does not
        // count.
        QVERIFY(linesStarting(list, "source=").contains("source=" + name.toUtf8()));

        QTemporaryDir dir;
        const QString dump = dir.filePath(QStringLiteral("frame.ppm"));
        QStringList args{"--source", name, "--seconds", "2.5", "--dump", dump};
        if (lowest)
            args << "--lowest";
        QByteArray output;
        QCOMPARE(ProbeProcess::run(args, output), 0);

        const auto seconds = linesStarting(output, "t=");
        QVERIFY2(seconds.size() >= 2, output.constData());
        // The last line is judged because it has had the longest time to settle after connecting.
        const auto last = fields(seconds.last());
        QCOMPARE(last.value("connected"), QStringLiteral("1"));
        QCOMPARE(last.value("width").toInt(), width);
        // The picture is 16:9, so 1280 gives 720 and 640 gives 360.
        QCOMPARE(last.value("height").toInt(), width * 9 / 16);
        QCOMPARE(last.value("fourcc"), QStringLiteral("BGRX"));
        QVERIFY(last.value("fps").toDouble() > 0);
        QVERIFY(last.value("frames").toInt() > 0);
        // The values depend on the machine's timing, so just their presence is checked.
        QVERIFY(last.contains("dropped") && last.contains("latency_median_ms") && last.contains("latency_max_ms"));
        QCOMPARE(last.value("audio_peak_db").toDouble(), -20.0);

        const auto summary = linesStarting(output, "summary ");
        QCOMPARE(summary.size(), 1);
        QVERIFY(fields(summary[0]).value("frames").toInt() > 0);

        // The dumped picture is the sender's bars: every bar is one flat colour.
        QImage image(dump);
        // A dump that cannot be loaded gives a null image of size 0x0 and fails here.
        QCOMPARE(image.size(), QSize(width, width * 9 / 16));
        const QList<QRgb> bars{qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                               qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191),   qRgb(16, 16, 16)};
        int matching = 0;
        // One sample is taken in the middle of each 8 pixels of the centre row: 160 samples at
        // width 1280, 80 at 640. More than three quarters must match a bar exactly, so at 1280 at
        // least 121 are needed and 39 may differ.
        for (int x = 4; x < image.width(); x += 8)
            matching += bars.contains(image.pixel(x, image.height() / 2));
        QVERIFY2(matching > image.width() / 8 * 3 / 4, qPrintable(QString::number(matching)));
    }
};

HLR_TEST_MAIN(TestNdiProbe)
#include "tst_ndiprobe.moc"
