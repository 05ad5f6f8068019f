// A receiver's video sink link: attached while active, moved with the receiver,
// and gone with whichever of the link, the sink or the receiver goes first.
#include "ndi/NdiReceiver.h"
#include "ndi/VideoSinkLink.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <memory>

// No receiver is started here: the tests read only the receiver's sink count and the link's own
// state.
class TestVideoSinkLink : public QObject
{
    Q_OBJECT

    static QVideoFrame someFrame()
    {
        // Only the validity of the frame matters, so the size is minimal and the pixels are never
        // filled.
        return QVideoFrame(QVideoFrameFormat(QSize(4, 4), QVideoFrameFormat::Format_RGBA8888));
    }

private slots:
    void followsReceiverAndActivity()
    {
        NdiReceiver a, b;
        QObject notAReceiver;
        QVideoSink sink;
        VideoSinkLink link;
        link.setReceiver(&a);
        // A receiver without a sink is not enough; the link attaches once it has both.
        QCOMPARE(a.videoSinkCount(), 0);
        QVERIFY(!link.attached());
        link.setVideoSink(&sink);
        QCOMPARE(a.videoSinkCount(), 1);
        QCOMPARE(link.attached(), &a);

        link.setActive(false);
        QCOMPARE(a.videoSinkCount(), 0);
        QVERIFY(!link.attached());
        // A receiver set while the link is inactive is remembered, but gets the sink only on
        // activation.
        link.setReceiver(&b);
        QCOMPARE(b.videoSinkCount(), 0);
        link.setActive(true);
        QCOMPARE(b.videoSinkCount(), 1);
        QCOMPARE(a.videoSinkCount(), 0);

        // An object of another type counts as no receiver, and the previous one must still lose
        // the sink.
        link.setReceiver(&notAReceiver);
        QCOMPARE(b.videoSinkCount(), 0);
        QVERIFY(!link.attached());
        link.setReceiver(nullptr);
        link.setReceiver(&a);
        QCOMPARE(a.videoSinkCount(), 1);
    }

    void linkGoingDetachesAndClearsThePicture()
    {
        NdiReceiver receiver;
        QVideoSink sink;
        auto link = std::make_unique<VideoSinkLink>();
        link->setVideoSink(&sink);
        link->setReceiver(&receiver);
        // Set directly on the sink, so the link's destruction is what must clear it.
        sink.setVideoFrame(someFrame());
        QVERIFY(sink.videoFrame().isValid());
        link.reset();
        QCOMPARE(receiver.videoSinkCount(), 0);
        QVERIFY(!sink.videoFrame().isValid());
    }

    void sinkGoingFirstLeavesNoEntry()
    {
        NdiReceiver receiver;
        VideoSinkLink link;
        auto sink = std::make_unique<QVideoSink>();
        link.setReceiver(&receiver);
        link.setVideoSink(sink.get());
        QCOMPARE(receiver.videoSinkCount(), 1);
        sink.reset();
        // An entry left behind would be a pointer to a destroyed sink.
        QCOMPARE(receiver.videoSinkCount(), 0);
        QVERIFY(!link.attached());
        QVERIFY(!link.videoSink());
    }

    void receiverGoingFirstIsForgotten()
    {
        QVideoSink sink;
        VideoSinkLink link;
        auto receiver = std::make_unique<NdiReceiver>();
        link.setVideoSink(&sink);
        link.setReceiver(receiver.get());
        receiver.reset();
        QVERIFY(!link.attached());
        QVERIFY(!link.receiver());
        // The sink is still set, so switching activity would reach for the receiver again. Nothing
        // is compared: the steps pass by not touching the destroyed object.
        link.setActive(false);
        link.setActive(true);
    }
};

// QVideoSink needs no window here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestVideoSinkLink)
#include "tst_videosinklink.moc"
