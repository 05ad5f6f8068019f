#include "TestEnvironment.h"
#include "TslPackets.h"

#include "tally/TslParser.h"
#include "tally/TslStreamDecoder.h"

using namespace tslpackets;

namespace {

// "v50 s0 i3 L3 R1 T2 b3 PV 'text'": version, screen, index, lamps, brightness,
// programme/preview as the tile's source would hear it, and the text ('-' when none).
QString render(const TslMessage &m)
{
    const QString flags = QString(m.tally.program() ? "P" : "") + (m.tally.preview() ? "V" : "");
    return QStringLiteral("v%1 s%2 i%3 L%4 R%5 T%6 b%7 %8 %9")
        .arg(m.version)
        .arg(m.screen)
        .arg(m.index)
        .arg(int(m.tally.left))
        .arg(int(m.tally.right))
        .arg(int(m.tally.text))
        .arg(m.tally.brightness)
        .arg(flags.isEmpty() ? QStringLiteral("-") : flags)
        .arg(m.hasText ? QLatin1Char('\'') + m.text + QLatin1Char('\'') : QStringLiteral("-"));
}

QStringList render(const QList<TslMessage> &messages)
{
    QStringList out;
    for (const TslMessage &m : messages)
        out.append(render(m));
    return out;
}

QStringList decode31(const QByteArray &datagram)
{
    QList<TslMessage> messages;
    const int count = tsl::parse31(datagram, messages);
    return count == messages.size() ? render(messages) : QStringList{"count mismatch"};
}

QStringList decode50(const QByteArray &datagram)
{
    QList<TslMessage> messages;
    const int count = tsl::parse50Datagram(datagram, messages);
    return count == messages.size() ? render(messages) : QStringList{"count mismatch"};
}

} // namespace

class TestTslParser : public QObject
{
    Q_OBJECT

private slots:
    void version31_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::newRow("programme, full brightness")
            << packet31(5, 0x31, "CAM 1") << QStringList{"v31 s-1 i5 L1 R1 T0 b3 P 'CAM 1'"};
        QTest::newRow("preview") << packet31(0, 0x32, "Cam 2") << QStringList{"v31 s-1 i0 L2 R2 T0 b3 V 'Cam 2'"};
        QTest::newRow("programme and preview: red left, green right")
            << packet31(126, 0x33, "X") << QStringList{"v31 s-1 i126 L1 R2 T0 b3 PV 'X'"};
        QTest::newRow("tallies 3 and 4 show nothing")
            << packet31(7, 0x3C, "VTR") << QStringList{"v31 s-1 i7 L0 R0 T0 b3 - 'VTR'"};
        QTest::newRow("brightness 0 puts the lamps out")
            << packet31(1, 0x01, "CAM 1") << QStringList{"v31 s-1 i1 L1 R1 T0 b0 - 'CAM 1'"};
        QTest::newRow("blank text clears the label") << packet31(2, 0x30, "") << QStringList{"v31 s-1 i2 L0 R0 T0 b3 - ''"};
        QTest::newRow("control characters dropped")
            << packet31(3, 0x30, QByteArray("A\x07" "B\x7F" "C")) << QStringList{"v31 s-1 i3 L0 R0 T0 b3 - 'ABC'"};
        QTest::newRow("two messages in one datagram")
            << packet31(1, 0x31, "ONE") + packet31(2, 0x32, "TWO")
            << QStringList{"v31 s-1 i1 L1 R1 T0 b3 P 'ONE'", "v31 s-1 i2 L2 R2 T0 b3 V 'TWO'"};
        QTest::newRow("truncated message") << packet31(1, 0x31, "ONE").left(17) << QStringList{};
        QTest::newRow("truncated second message keeps the first")
            << packet31(1, 0x31, "ONE") + packet31(2, 0x32, "TWO").left(10)
            << QStringList{"v31 s-1 i1 L1 R1 T0 b3 P 'ONE'"};
        // clang-format on
        QByteArray noTopBit = packet31(1, 0x31, "ONE");
        noTopBit[0] = 0x05;
        // clang-format off
        QTest::newRow("address byte without its top bit") << noTopBit << QStringList{};
        QTest::newRow("address 127 is not a display") << packet31(127, 0x31, "ONE") << QStringList{};
        QTest::newRow("control byte with its top bit") << packet31(1, 0xB1, "ONE") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // clang-format on
    }

    void version31()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, expected);
        QCOMPARE(decode31(datagram), expected);
    }

    void version50_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::newRow("ASCII, each lamp its colour")
            << packet50(0, 0, {dmsg(3, control50(1, 2, 3), "Cam 3")})
            << QStringList{"v50 s0 i3 L3 R1 T2 b3 PV 'Cam 3'"};
        QTest::newRow("amber only is neither programme nor preview")
            << packet50(0, 2, {dmsg(4, control50(3, 0, 3, 1), "")}) << QStringList{"v50 s2 i4 L3 R3 T0 b1 - ''"};
        QTest::newRow("brightness 0") << packet50(0, 0, {dmsg(1, control50(1, 1, 1, 0), "A")})
                                      << QStringList{"v50 s0 i1 L1 R1 T1 b0 - 'A'"};
        QTest::newRow("UTF-16LE text")
            << packet50(1, 1, {dmsg(2, control50(0, 1, 0), utf16le(QStringLiteral("Caméra ✓")))})
            << QStringList{"v50 s1 i2 L0 R0 T1 b3 P 'Caméra ✓'"};
        QTest::newRow("UTF-16LE surrogate pair kept")
            << packet50(1, 0, {dmsg(1, 0, utf16le(QStringLiteral("A\U0001F3A5")))})
            << QStringList{QStringLiteral("v50 s0 i1 L0 R0 T0 b0 - 'A\U0001F3A5'")};
        QTest::newRow("UTF-16LE lone surrogates replaced")
            << packet50(1, 0, {dmsg(1, 0, le16('A') + le16(0xD800) + le16('B') + le16(0xDC00))})
            << QStringList{QStringLiteral("v50 s0 i1 L0 R0 T0 b0 - 'A\uFFFDB\uFFFD'")};
        QTest::newRow("UTF-16LE odd length skipped, next display kept")
            << packet50(1, 0, {dmsg(1, 0, "abc"), dmsg(2, control50(1, 0, 1), utf16le("ok"))})
            << QStringList{"v50 s0 i2 L1 R1 T0 b3 P 'ok'"};
        QTest::newRow("UTF-8 in an ASCII packet")
            << packet50(0, 0, {dmsg(1, 0, "Cam\xC3\xA9")}) << QStringList{"v50 s0 i1 L0 R0 T0 b0 - 'Camé'"};
        QTest::newRow("Latin-1 in an ASCII packet")
            << packet50(0, 0, {dmsg(1, 0, "Cam\xE9")}) << QStringList{"v50 s0 i1 L0 R0 T0 b0 - 'Camé'"};
        QTest::newRow("control characters dropped and blanks trimmed")
            << packet50(0, 0, {dmsg(1, 0, "  A\tB\r\n ")}) << QStringList{"v50 s0 i1 L0 R0 T0 b0 - 'AB'"};
        QTest::newRow("oversize text cut")
            << packet50(0, 0, {dmsg(1, 0, QByteArray(1500, 'x'))})
            << QStringList{"v50 s0 i1 L0 R0 T0 b0 - '" + QString(tsl::MaxTextChars, 'x') + "'"};
        QTest::newRow("broadcast screen and index")
            << packet50(0, 0xFFFF, {dmsg(0xFFFF, control50(2, 0, 2), "")})
            << QStringList{"v50 s65535 i65535 L2 R2 T0 b3 V ''"};
        QTest::newRow("control data instead of text keeps the label")
            << packet50(0, 0, {dmsg(9, 0x8000 | control50(1, 0, 1), "\x01\x02")})
            << QStringList{"v50 s0 i9 L1 R1 T0 b3 P -"};
        QTest::newRow("several displays")
            << packet50(0, 0, {dmsg(1, control50(1, 0, 1), "PGM"), dmsg(2, control50(2, 0, 2), "PVW"), dmsg(3, 0, "")})
            << QStringList{"v50 s0 i1 L1 R1 T0 b3 P 'PGM'", "v50 s0 i2 L2 R2 T0 b3 V 'PVW'",
                           "v50 s0 i3 L0 R0 T0 b0 - ''"};
        QTest::newRow("screen control packet shows nothing")
            << packet50(2, 0, {dmsg(1, control50(1, 0, 1), "PGM")}) << QStringList{};
        QTest::newRow("byte count beyond the datagram refuses it")
            << packet50(0, 0, {dmsg(1, control50(1, 0, 1), "PGM")}, 40) << QStringList{};
        QTest::newRow("bytes beyond the byte count ignored")
            << packet50(0, 0, {dmsg(1, control50(1, 0, 1), "PGM"), dmsg(2, 0, "X")}, 4 + 9)
            << QStringList{"v50 s0 i1 L1 R1 T0 b3 P 'PGM'"};
        QTest::newRow("text length beyond the packet drops the rest")
            << packet50(0, 0, {dmsg(1, control50(1, 0, 1), "PGM"), le16(2) + le16(0) + le16(500) + "xy"})
            << QStringList{"v50 s0 i1 L1 R1 T0 b3 P 'PGM'"};
        QTest::newRow("header only") << packet50(0, 0, {}) << QStringList{};
        QTest::newRow("truncated header") << packet50(0, 0, {}).left(5) << QStringList{};
        QTest::newRow("wrapped as on a stream, DLE inside")
            << framed(packet50(0, 0x00FE, {dmsg(0x01FE, control50(1, 0, 1), "\xFE")}))
            << QStringList{"v50 s254 i510 L1 R1 T0 b3 P '\u00FE'"};
        // clang-format on
    }

    void version50()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, expected);
        QCOMPARE(decode50(datagram), expected);
    }

    // The same packets arrive whatever way the stream is cut into reads.
    void streamReassembly_data()
    {
        QTest::addColumn<int>("chunk");
        // clang-format off
        QTest::newRow("one byte at a time") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("all at once") << 100000;
        // clang-format on
    }

    void streamReassembly()
    {
        QFETCH(int, chunk);
        const QList<QByteArray> packets{
            packet50(0, 0xFEFE, {dmsg(0xFE, control50(1, 0, 1), "\xFE\xFE")}),
            packet50(1, 0, {dmsg(2, control50(2, 0, 2), utf16le(QStringLiteral("Cam ▣")))}),
            packet50(0, 3, {dmsg(1, 0, QByteArray(2000, 'y'))}),
        };
        QByteArray stream = QByteArray("junk");
        for (const QByteArray &p : packets)
            stream += framed(p);
        TslStreamDecoder decoder;
        QList<QByteArray> out;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            QVERIFY(decoder.feed(QByteArrayView(stream).sliced(at, qMin<qsizetype>(chunk, stream.size() - at)), out));
        QCOMPARE(out, packets);
        QCOMPARE(decoder.pending(), 0);
    }

    void streamFaults_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("packets");

        const QByteArray good = framed(packet50(0, 0, {dmsg(1, control50(1, 0, 1), "PGM")}));
        // clang-format off
        QTest::newRow("packet cut short by the next one") << good.left(8) + good << true << 1;
        QTest::newRow("DLE followed by another byte drops that packet")
            << good.left(6) + QByteArray("\xFE\x41", 2) + good.mid(6) + good << true << 1;
        QTest::newRow("byte count beyond the protocol's limit")
            << framed(le16(3000) + QByteArray(10, '\0')) << false << 0;
        QTest::newRow("junk without end") << QByteArray(TslStreamDecoder::MaxJunkBytes + 1, 'j') << false << 0;
        QTest::newRow("stuffed DLEs are junk, not a start")
            << QByteArray("\xFE\xFE\x02", 3) + good << true << 1;
        // clang-format on
    }

    void streamFaults()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, usable);
        QFETCH(int, packets);
        TslStreamDecoder decoder;
        QList<QByteArray> out;
        QCOMPARE(decoder.feed(stream, out), usable);
        QCOMPARE(out.size(), packets);
        QVERIFY(decoder.pending() <= tsl::MaxPacket50Bytes);
        if (!usable) {
            // Given up for good: later bytes, even good ones, are not read.
            QVERIFY(!decoder.feed(framed(packet50(0, 0, {dmsg(1, 0, "X")})), out));
            QCOMPARE(out.size(), packets);
        }
    }

    // A packet that never ends holds no more than the protocol's longest packet.
    void unfinishedPacketIsBounded()
    {
        TslStreamDecoder decoder;
        QList<QByteArray> out;
        QVERIFY(decoder.feed(framed(le16(2046) + QByteArray(1000, 'a')), out));
        QCOMPARE(decoder.pending(), 1002);
        QVERIFY(decoder.feed(QByteArray(1046, 'a'), out));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().size(), 2048);
        QCOMPARE(decoder.pending(), 0);
    }
};

HLR_TEST_MAIN(TestTslParser)
#include "tst_tslparser.moc"
