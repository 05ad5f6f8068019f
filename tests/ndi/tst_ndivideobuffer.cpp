/*
 * Each colour row builds a real QML window, sends frames from a test sender to a receiver attached
 * to the VideoOutput's sink, and grabs the window until its centre pixel shows the expected
 * colour. The row then checks the format on the sink's last frame and takes everything down in
 * order, waiting for the live frame count to reach zero. A separate test checks which Qt version
 * gets zero-copy video. The colour rows need a window that can be exposed and a sender that the
 * receiver can find by name.
 */
#include "TestEnvironment.h"
#include "TestSender.h"

#include "ndi/NdiReceiver.h"
#include "ndi/NdiVideoBuffer.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>

#include <memory>

using hlr::test::TestSender;

// Received frames shown by a real VideoOutput: the colours that come out of the
// scene graph prove the buffer, its format and its colour space.
class TestNdiVideoBuffer : public QObject
{
    Q_OBJECT

private:
    // Each channel is compared on its own, with the tolerance included: 195 to 205 all pass for
    // 200 with a tolerance of 5. Passing false for green leaves only red and blue to decide.
    static bool near(const QColor &a, const QColor &b, int tolerance, bool green)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance
               && (!green || std::abs(a.green() - b.green()) <= tolerance);
    }

private slots:
    // qVersion() is the Qt library loaded at run time, not the one compiled against, so the
    // expected value follows the library in use.
    void zeroCopyOnThisQt()
    {
        // The buffer layout was checked against this library: anything else copies.
        QCOMPARE(ndi::zeroCopyVideo(), qstrcmp(qVersion(), "6.4.2") == 0);
    }

    void shownWithTheRightColours_data()
    {
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("green");
        QTest::addColumn<int>("colourSpace");
        // RGB 200, 60, 30 as limited-range Y, Cb, Cr. Read with the other matrix,
        // red would come out 12 off. Qt 6.4.2's BT.709 limited-range matrix swaps
        // the Cb and Cr factors of green, so green is not checked there.
        // clang-format off
        QTest::newRow("UYVY, BT.601 up to 576 lines")
            << int(ndi::FourCC_UYVY) << QSize(320, 240) << QList<int>{101, 94, 192}
            << QColor(200, 60, 30) << 5 << true << int(QVideoFrameFormat::ColorSpace_BT601);
        // At 720 lines the same colour needs other bytes. Red, for instance, comes from 1.164 *
        // (91 - 16) + 1.793 * (191 - 128), about 200.
        QTest::newRow("UYVY, BT.709 above")
            << int(ndi::FourCC_UYVY) << QSize(1280, 720) << QList<int>{91, 101, 191}
            << QColor(200, 60, 30) << 5 << false << int(QVideoFrameFormat::ColorSpace_BT709);
        // B, G, R.
        QTest::newRow("BGRX") << int(ndi::FourCC_BGRX) << QSize(320, 240)
                              << QList<int>{40, 200, 90} << QColor(90, 200, 40) << 3 << true
                              << int(QVideoFrameFormat::ColorSpace_BT601);
        // Same bytes as the BGRX row with only the FourCC changed, so both must show the same
        // colour.
        QTest::newRow("BGRA") << int(ndi::FourCC_BGRA) << QSize(320, 240)
                              << QList<int>{40, 200, 90} << QColor(90, 200, 40) << 3 << true
                              << int(QVideoFrameFormat::ColorSpace_BT601);
        // clang-format on
    }
    void shownWithTheRightColours()
    {
        QFETCH(int, fourcc);
        QFETCH(QSize, size);
        QFETCH(QList<int>, bytes);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        QFETCH(bool, green);
        QFETCH(int, colourSpace);

        // Declared before the window so that an early return from a failed check destroys the
        // engine last.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtMultimedia\n"
                          "Window { width: 320; height: 240; visible: true; color: 'black'\n"
                          "  VideoOutput { objectName: 'output'; anchors.fill: parent;"
                          " fillMode: VideoOutput.Stretch } }\n",
                          QUrl(QStringLiteral("qrc:/video.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *output = window->findChild<QQuickItem *>(QStringLiteral("output"));
        QVERIFY(output);
        auto *sink = output->property("videoSink").value<QVideoSink *>();
        QVERIFY(sink);

        TestSender sender(QStringLiteral("Colours"));
        NdiReceiver receiver;
        receiver.attachSink(sink);
        receiver.start(sender.name(), true);
        // The three bytes mean Y, Cb, Cr for UYVY and B, G, R otherwise, matching the order in the
        // data rows.
        auto send = [&] {
            if (fourcc == ndi::FourCC_UYVY)
                sender.sendUyvy(size.width(), size.height(), uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]));
            else
                sender.sendBgrx(size.width(), size.height(), uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]),
                                ndi::VideoFourCC(fourcc));
        };
        QElapsedTimer timer;
        timer.start();
        QColor seen;
        // Sending on every pass means that a frame lost before the connection is up does no harm.
        // The wait also runs the event loop, which the window needs to redraw.
        while (timer.elapsed() < 15000) {
            send();
            QTest::qWait(40);
            if (!sink->videoFrame().isValid())
                continue;
            const QImage image = window->grabWindow();
            // Stretch fills the whole window whatever the frame's shape, so the centre is always
            // picture and never a black bar.
            seen = image.pixelColor(image.width() / 2, image.height() / 2);
            if (near(seen, colour, tolerance, green))
                break;
        }
        // The loop also ends on timeout, so the result is checked again here. If no frame ever
        // arrived, seen is still an invalid colour, which reads as black and fails.
        QVERIFY2(near(seen, colour, tolerance, green), qPrintable(seen.name()));
        const QVideoFrameFormat format = sink->videoFrame().surfaceFormat();
        QCOMPARE(format.frameSize(), size);
        QCOMPARE(int(format.colorSpace()), colourSpace);
        QCOMPARE(format.colorRange(), QVideoFrameFormat::ColorRange_Video);

        // The sink belongs to the VideoOutput, so it has to be detached before the window is
        // destroyed.
        receiver.detachSink(sink);
        receiver.stop();
        window.reset();
        // Frames may be released a little later, hence the retries. A missing count becomes -1 and
        // fails instead of passing as zero.
        QTRY_COMPARE_WITH_TIMEOUT(ndi::liveFrameCount().value_or(-1), int64_t(0), 5000);
    }
};

HLR_TEST_MAIN(TestNdiVideoBuffer)
#include "tst_ndivideobuffer.moc"
