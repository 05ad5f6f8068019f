/*
 * Builds OSC packets byte by byte and checks what the parser makes of them, then checks how a
 * decoded message becomes a command with parameters. Small builders produce strings, numbers,
 * messages and bundles; the decoded messages are rendered back to short text lines so that a row
 * can state its expectation as plain strings. Table rows supply the cases, and a test slot of the
 * matching name runs once per row. The mapping tests skip the bytes: they build messages from the
 * same short notation and pass them on with a fixed vocabulary.
 */
#include "TestEnvironment.h"

#include "control/OscParser.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

using osc::OscArgument;
using osc::OscMessage;

namespace {

// The terminating NUL goes in before the padding, so a text whose length is already a multiple of
// four still grows: "abc" takes 4 bytes, "abcd" takes 8, and an empty text takes 4.
QByteArray oscString(const QByteArray &text)
{
    QByteArray bytes = text;
    bytes.append('\0');
    while (bytes.size() % 4)
        bytes.append('\0');
    return bytes;
}

// OSC numbers are big-endian whatever the host is: -7 becomes FF FF FF F9.
QByteArray int32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Reuses the bits of the float as an integer, so the byte swap happens in one place; a numeric
// cast here would send 2 for 2.9.
QByteArray float32(float value) { return int32(std::bit_cast<qint32>(value)); }

// Null tags and empty tags differ: null leaves the type tag string out altogether, while an empty
// non-null one still writes four NULs. The data is appended as it is, so callers pad it
// themselves, or leave it short on purpose.
QByteArray message(const QByteArray &address, const QByteArray &tags, const QByteArray &data = {})
{
    return oscString(address) + (tags.isNull() ? QByteArray() : oscString(tags)) + data;
}

// The header is 16 bytes: the 7 letters and their NUL, then an 8-byte time tag with arbitrary
// content. Each element follows behind its own size; nothing records the size of the whole, so
// bytes appended to the result read as further elements.
QByteArray bundle(const QList<QByteArray> &elements)
{
    QByteArray bytes = QByteArrayLiteral("#bundle") + '\0' + QByteArray(8, '\x01');
    for (const QByteArray &e : elements)
        bytes += int32(qint32(e.size())) + e;
    return bytes;
}

// Depth 0 returns the inner packet unwrapped. Each level adds 20 bytes, 16 of header and 4 of
// element size.
QByteArray nested(int depth, const QByteArray &inner)
{
    QByteArray packet = inner;
    for (int i = 0; i < depth; ++i)
        packet = bundle({packet});
    return packet;
}

// "address kind:text kind:text…" with kinds i, f, s, b.
QStringList render(const QList<OscMessage> &messages)
{
    // Indexed by the value of the kind, so the letters must keep the order of the enumerators, and
    // a new kind needs its letter here or the lookup runs past the array.
    static const char kinds[] = {'i', 'f', 's', 'b'};
    QStringList out;
    for (const OscMessage &m : messages) {
        QString line = m.address;
        for (const OscArgument &a : m.arguments)
            line += QStringLiteral(" ") + QLatin1Char(kinds[a.kind]) + QLatin1Char(':') + a.text;
        out.append(line);
    }
    return out;
}

// Looks only at the messages the parser appended: a dropped packet shows as an empty list, and a
// bundle cut short as the messages that came before the cut.
QStringList decode(const QByteArray &packet)
{
    QList<OscMessage> messages;
    osc::parseOscPacket(packet, messages);
    return render(messages);
}

// The inverse of the notation written by render(): the letter picks the kind and the text starts
// after the colon, so "s:Cam 1" gives a String holding "Cam 1". The notation must not be empty,
// since its first character is read unchecked.
OscArgument argument(const QString &notation)
{
    const QString text = notation.mid(2);
    switch (notation.at(0).unicode()) {
        case 'i': return {OscArgument::Int, text};
        case 'f': return {OscArgument::Float, text};
        case 'b': return {OscArgument::Bool, text};
        default: return {OscArgument::String, text};
    }
}

// Takes the expected text from the function under test, so the decoding rows prove only that the
// parser uses the same text; floatText() checks what that text must be like.
QString unmatchable(float value) { return osc::floatText(value); }

// The readings the commands of the window use, by the names they use them under.
const osc::OscVocabulary &vocabulary()
{
    using namespace osc::readings;
    // Holds both "tally" and "tally/set" so that the choice between a name and a longer one
    // starting with it can be tested. "status" is absent, and a mapping row relies on that.
    static const osc::OscVocabulary words{
        {"state", none},    {"sources", none},      {"scenes", none},        {"clear", none},   {"route", route},
        {"enable", enable}, {"scene", indexOrName}, {"layout", indexOrName}, {"layouts", none}, {"fallback", fallback},
        {"view", view},     {"tally", none},        {"tally/set", tally},
    };
    return words;
}

} // namespace

// Q_OBJECT in a .cpp file needs the generated moc source included at the end of it.
class TestOscParser : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data()
    {
        // The names and types here must match the QFETCH lines of decoding(), and each row must
        // stream its values in this order.
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::newRow("int and string")
            << message("/hlr/route", ",is", int32(2) + oscString("Cam 1")) << QStringList{"/hlr/route i:2 s:Cam 1"};
        QTest::newRow("negative int") << message("/a", ",i", int32(-7)) << QStringList{"/a i:-7"};
        // Truncation goes toward zero, and -0.5 must read "0", without a minus sign.
        QTest::newRow("float truncated") << message("/a", ",ff", float32(2.9f) + float32(-0.5f))
                                         << QStringList{"/a f:2 f:0"};
        QTest::newRow("float negative") << message("/a", ",f", float32(-3.7f)) << QStringList{"/a f:-3"};
        // 7fc00000 is the bit pattern of a quiet NaN, written out in network order.
        QTest::newRow("float NaN") << message("/a", ",f", QByteArray::fromHex("7fc00000"))
                                   << QStringList{"/a f:" + unmatchable(std::nanf(""))};
        // 3e9 is above 2147483647, the largest 32-bit signed integer.
        QTest::newRow("float too large") << message("/a", ",f", float32(3e9f))
                                         << QStringList{"/a f:" + unmatchable(3e9f)};
        QTest::newRow("S is a string") << message("/a", ",S", oscString("sym")) << QStringList{"/a s:sym"};
        // Padding counts bytes, not characters: each accented letter takes two in UTF-8, so this
        // text is 9 bytes and fills 12 with its NUL and padding.
        QTest::newRow("UTF-8 string") << message("/a", ",s", oscString("Scène é")) << QStringList{"/a s:Scène é"};
        // T and F carry their value in the tag itself and take no data.
        QTest::newRow("true and false") << message("/a", ",TF") << QStringList{"/a b:1 b:0"};
        // The size field says 3, without the padding byte, yet the reader has to step over 4. A
        // blob yields no argument.
        QTest::newRow("blob skipped") << message("/a", ",ib", int32(5) + int32(3) + QByteArray("xyz\0", 4))
                                      << QStringList{"/a i:5"};
        // 5 bytes of blob occupy 8; the int reads as 9 only if the padding was skipped too.
        QTest::newRow("blob then int")
            << message("/a", ",bi", int32(5) + QByteArray("12345\0\0\0", 8) + int32(9)) << QStringList{"/a i:9"};
        // Added to the offset unchecked, a negative size would move the reader backwards. The T
        // needs no data, so only the bad blob can cause the drop.
        QTest::newRow("negative blob size") << message("/a", ",biT", int32(-8) + int32(9)) << QStringList{};
        QTest::newRow("blob past the end") << message("/a", ",b", int32(8) + QByteArray(4, 'x')) << QStringList{};
        // Three arguments of 8 bytes make the 24 of filler; the int behind them shows that exactly
        // that much was skipped.
        QTest::newRow("d h t take 8 bytes")
            << message("/a", ",dhti", QByteArray(24, '\x7f') + int32(4)) << QStringList{"/a i:4"};
        // A message that does not decode whole is dropped, never run with what is left.
        QTest::newRow("unknown tag") << message("/a", ",Nis", int32(3) + oscString("x")) << QStringList{};
        QTest::newRow("truncated int") << message("/a", ",ii", int32(1) + QByteArray(2, '\0')) << QStringList{};
        QTest::newRow("missing int") << message("/a", ",ii", int32(1)) << QStringList{};
        QTest::newRow("missing string") << message("/a", ",is", int32(1)) << QStringList{};
        QTest::newRow("string without NUL") << message("/a", ",sT", "abcd") << QStringList{};
        // The NUL is there, but the 7 bytes should be 8: missing padding counts as truncation.
        QTest::newRow("string without padding") << message("/a", ",s", QByteArray("abcdef\0", 7)) << QStringList{};
        QTest::newRow("d past the end") << message("/a", ",d", QByteArray(4, '\0')) << QStringList{};
        QTest::newRow("data after the last argument") << message("/a", ",i", int32(1) + int32(2)) << QStringList{};
        // Without tags a message is accepted only when nothing follows the address, as in the "no
        // type tags" row.
        QTest::newRow("data without type tags") << oscString("/a") + int32(1) << QStringList{};
        QTest::newRow("type tags without padding") << oscString("/a") + QByteArray(",i\0", 3) << QStringList{};
        QTest::newRow("no type tags") << oscString("/hlr/enable/2") << QStringList{"/hlr/enable/2"};
        QTest::newRow("tags without comma") << message("/a", "i", int32(1)) << QStringList{};
        QTest::newRow("address padded to 8") << message("/abc", ",i", int32(1)) << QStringList{"/abc i:1"};
        QTest::newRow("address without slash") << message("hlr/clear", ",") << QStringList{};
        QTest::newRow("address without NUL") << QByteArray("/hlr/clear") << QStringList{};
        QTest::newRow("empty packet") << QByteArray() << QStringList{};
        // clang-format on

        const QByteArray clear = message("/hlr/clear", ",");
        // 24 bytes: 12 for the address, 4 for the tags, 8 for the two ints.
        const QByteArray r1 = message("/hlr/route", ",ii", int32(1) + int32(2));
        const QByteArray r2 = message("/hlr/route", ",ii", int32(2) + int32(3));
        // clang-format off
        QTest::newRow("bundle with nested bundle")
            << bundle({clear, bundle({r1, r2})})
            << QStringList{"/hlr/clear", "/hlr/route i:1 i:2", "/hlr/route i:2 i:3"};
        // The size claims 100 bytes where 24 remain. Unlike a message, a bundle keeps what it
        // decoded before the fault.
        QTest::newRow("bundle: size past the end stops")
            << bundle({clear}) + int32(100) + r1 << QStringList{"/hlr/clear"};
        // The valid r1 behind the zero shows that reading ends there instead of stepping over the
        // empty element.
        QTest::newRow("bundle: zero size stops") << bundle({clear}) + int32(0) + int32(r1.size()) + r1
                                                 << QStringList{"/hlr/clear"};
        QTest::newRow("bundle: negative size stops") << bundle({clear}) + int32(-4) << QStringList{"/hlr/clear"};
        QTest::newRow("bundle: trailing bytes") << bundle({clear}) + "\0\0" << QStringList{"/hlr/clear"};
        // One byte short of the 16-byte header.
        QTest::newRow("bundle header too short") << QByteArray("#bundle\0\0\0\0\0\0\0", 15) << QStringList{};
        QTest::newRow("nested to the limit") << nested(osc::MaxBundleDepth, clear) << QStringList{"/hlr/clear"};
        // The outer bundle adds one level to the nested ones, which puts r1 just past the limit;
        // clear sits at the first level and survives.
        QTest::newRow("nested past the limit: dropped, siblings kept")
            << bundle({nested(osc::MaxBundleDepth, r1), clear}) << QStringList{"/hlr/clear"};
        // clang-format on
    }
    void decoding()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QStringList, expected);
        QCOMPARE(decode(packet), expected);
    }

    void deepNestingInOneDatagram()
    {
        // A whole datagram of bundles, each inside the next: thousands of levels.
        QByteArray packet = message("/hlr/clear", ",");
        // The message is 16 bytes and each level adds 20, so the loop stops after 3250 levels, at
        // 65016 bytes. Recursion without a limit would go that deep on the stack.
        while (packet.size() < 65000)
            packet = bundle({packet});
        QCOMPARE(decode(packet), QStringList{});
    }

    void readStringPadding_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("next");
        // clang-format off
        QTest::newRow("three chars") << QByteArray("abc\0XXXX", 8) << 0 << true << "abc" << 4;
        // The fourth character fills the first group, so the NUL needs a group of its own and the
        // next offset is 8.
        QTest::newRow("four chars") << QByteArray("abcd\0\0\0\0", 8) << 0 << true << "abcd" << 8;
        QTest::newRow("empty") << QByteArray("\0\0\0\0", 4) << 0 << true << "" << 4;
        QTest::newRow("from offset") << QByteArray("abc\0de\0\0", 8) << 4 << true << "de" << 8;
        // On failure the offset must stay where it was and the text stay empty.
        QTest::newRow("padding missing at the end") << QByteArray("ab\0", 3) << 0 << false << "" << 0;
        QTest::newRow("no NUL") << QByteArray("abcd") << 0 << false << "" << 0;
        QTest::newRow("offset at the end") << QByteArray("abc\0", 4) << 4 << false << "" << 4;
        // clang-format on
    }
    void readStringPadding()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, offset);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, next);
        // Passed by reference: it goes in as the start of the string and comes out after its
        // padding.
        qsizetype at = offset;
        QString read;
        QCOMPARE(osc::readOscString(packet, at, read), ok);
        QCOMPARE(read, text);
        QCOMPARE(at, qsizetype(next));
    }

    void floatText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("2.9") << 2.9f << "2";
        QTest::newRow("-0.5") << -0.5f << "0";
        QTest::newRow("-2.9") << -2.9f << "-2";
        // 2^31 - 128: floats of this size are 128 apart, so this is the last one that fits.
        QTest::newRow("largest below 2^31") << 2147483520.0f << "2147483520";
        // The range is not symmetric: -2^31 fits a 32-bit int, while 2^31 does not.
        QTest::newRow("-2^31") << -2147483648.0f << "-2147483648";
        // An empty expectation marks a value with no integer text; floatText() then checks
        // properties instead of an exact string.
        QTest::newRow("2^31") << 2147483648.0f << QString();
        QTest::newRow("-3e9") << -3e9f << QString();
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << QString();
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << QString();
        // clang-format on
    }
    void floatText()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        const QString actual = osc::floatText(value);
        if (!text.isEmpty()) {
            QCOMPARE(actual, text);
            return;
        }
        // Neither a number nor a fragment of any decodable name.
        bool isNumber = true;
        actual.toInt(&isNumber);
        QVERIFY(!isNumber);
        // A string that begins with a low surrogate is not valid UTF-16, so no properly decoded
        // name can contain it.
        QVERIFY(actual.front().isLowSurrogate());
        // The trip through UTF-8 replaces the lone surrogate, so the original text cannot be found
        // in the result.
        QVERIFY(!QString::fromUtf8(actual.toUtf8()).contains(actual));
    }

    // Parameters are listed in alphabetical order of their keys, the order in which the command
    // yields them, not the order of the arguments.
    void mapping_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // "command key=value;…", or "-" when dropped

        // clang-format off
        QTest::newRow("route out and string") << "/hlr/route" << QStringList{"i:2", "s:Cam 1"}
                                              << "route out=2;source=Cam 1";
        // A number as the source means a row and gets a "#", which keeps it apart from a source
        // whose name is "3".
        QTest::newRow("route int row") << "/hlr/route" << QStringList{"i:2", "i:3"} << "route out=2;source=#3";
        QTest::newRow("route float row") << "/hlr/route" << QStringList{"i:2", "f:3"} << "route out=2;source=#3";
        QTest::newRow("route bool is text") << "/hlr/route" << QStringList{"i:2", "b:1"} << "route out=2;source=1";
        // Route keeps both keys, with empty values, when arguments are missing; scene and
        // tally/set leave the key out.
        QTest::newRow("route out only") << "/hlr/route" << QStringList{"i:2"} << "route out=2;source=";
        QTest::newRow("route nothing") << "/hlr/route" << QStringList{} << "route out=;source=";
        QTest::newRow("route path") << "/hlr/route/2/3" << QStringList{} << "route out=2;source=#3";
        QTest::newRow("route path wins over arg") << "/hlr/route/2/3" << QStringList{"s:X"}
                                                  << "route out=2;source=#3";
        QTest::newRow("route path and string") << "/hlr/route/2" << QStringList{"s:none"}
                                               << "route out=2;source=none";
        // The path has already filled the output, so the first argument moves up to be the source.
        QTest::newRow("route path and int") << "/hlr/route/2" << QStringList{"i:4"} << "route out=2;source=#4";
        QTest::newRow("route path alone") << "/hlr/route/2" << QStringList{} << "route out=2;source=";
        QTest::newRow("case of prefix and command") << "/HLR/Route/2/3" << QStringList{} << "route out=2;source=#3";
        QTest::newRow("empty pieces") << "//hlr//route///2/3" << QStringList{} << "route out=2;source=#3";
        QTest::newRow("other prefix") << "/hlr2/route/2/3" << QStringList{} << "-";
        QTest::newRow("no prefix") << "/route/2/3" << QStringList{} << "-";
        QTest::newRow("prefix alone") << "/hlr" << QStringList{} << "-";
        QTest::newRow("a command outside the vocabulary") << "/hlr/status" << QStringList{} << "-";
        QTest::newRow("unknown command") << "/hlr/jump" << QStringList{"i:1"} << "-";

        QTest::newRow("enable path toggles") << "/hlr/enable/4" << QStringList{} << "enable on=toggle;out=4";
        QTest::newRow("enable path true") << "/hlr/enable/4" << QStringList{"b:1"} << "enable on=1;out=4";
        QTest::newRow("enable path float 0") << "/hlr/enable/4" << QStringList{"f:0"} << "enable on=0;out=4";
        // A lone argument is the output, not the state, hence the toggle.
        QTest::newRow("enable one arg toggles") << "/hlr/enable" << QStringList{"i:4"} << "enable on=toggle;out=4";
        QTest::newRow("enable two args") << "/hlr/enable" << QStringList{"i:4", "i:1"} << "enable on=1;out=4";

        QTest::newRow("scene by name") << "/hlr/scene" << QStringList{"s:Show"} << "scene name=Show";
        QTest::newRow("scene by int") << "/hlr/scene" << QStringList{"i:2"} << "scene index=2";
        // A bool counts as a number here, whereas route takes it as text.
        QTest::newRow("scene by bool") << "/hlr/scene" << QStringList{"b:1"} << "scene index=1";
        QTest::newRow("scene no arg") << "/hlr/scene" << QStringList{} << "scene ";
        QTest::newRow("scene path") << "/hlr/scene/3" << QStringList{"s:X"} << "scene index=3";

        QTest::newRow("fallback path") << "/hlr/fallback/2" << QStringList{"s:bars"}
                                       << "fallback mode=bars;out=2;source=";
        // Unlike in route, an int source gets no "#": 3 stays the plain text "3".
        QTest::newRow("fallback args, numeric source is text")
            << "/hlr/fallback" << QStringList{"i:2", "s:source", "i:3"} << "fallback mode=source;out=2;source=3";

        QTest::newRow("view input row") << "/hlr/view/in" << QStringList{"i:1"} << "view source=#1";
        QTest::newRow("view input name") << "/hlr/view/IN" << QStringList{"s:Cam"} << "view source=Cam";
        QTest::newRow("view input nothing") << "/hlr/view/in" << QStringList{} << "view source=";
        QTest::newRow("view output") << "/hlr/view/out" << QStringList{"i:3"} << "view out=3";
        // Without "in" or "out" in the path the argument is ignored and no parameter results.
        QTest::newRow("view closes") << "/hlr/view" << QStringList{"i:3"} << "view ";
        QTest::newRow("view other") << "/hlr/view/side" << QStringList{"i:3"} << "view ";

        QTest::newRow("clear ignores the rest") << "/hlr/clear/5" << QStringList{"i:1"} << "clear ";
        QTest::newRow("state") << "/hlr/state" << QStringList{} << "state ";
        QTest::newRow("sources") << "/hlr/Sources" << QStringList{} << "sources ";
        QTest::newRow("scenes") << "/hlr/scenes" << QStringList{} << "scenes ";
        QTest::newRow("layout by name") << "/hlr/layout" << QStringList{"s:Plateau"} << "layout name=Plateau";
        QTest::newRow("layout by int") << "/hlr/layout" << QStringList{"i:2"} << "layout index=2";
        QTest::newRow("layout path") << "/hlr/layout/3" << QStringList{} << "layout index=3";
        QTest::newRow("layouts") << "/hlr/layouts" << QStringList{} << "layouts ";

        QTest::newRow("longest name first") << "/hlr/Tally/SET" << QStringList{"i:3", "b:1"}
                                            << "tally/set program=1;tile=3";
        // Arguments come as tile, program, preview, then text: 3, 0, 1 and "CAM 3".
        QTest::newRow("tally/set all of it") << "/hlr/tally/set" << QStringList{"i:3", "i:0", "i:1", "s:CAM 3"}
                                             << "tally/set preview=1;program=0;tile=3;umd=CAM 3";
        QTest::newRow("tally/set tile alone") << "/hlr/tally/set" << QStringList{"i:3"} << "tally/set tile=3";
        // The tile comes from the path, so the first argument is already the program state.
        QTest::newRow("tally/set path") << "/hlr/tally/set/3" << QStringList{"b:1"} << "tally/set program=1;tile=3";
        // "2" does not complete "tally/set", so the shorter name matches and what follows it is
        // ignored.
        QTest::newRow("tally and the rest") << "/hlr/tally/2" << QStringList{"i:1"} << "tally ";
        // clang-format on
    }
    void mapping()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        OscMessage message{address, {}};
        for (const QString &a : args)
            message.arguments.append(argument(a));
        const auto command = osc::toCommand(message, vocabulary());
        // Stays "-" when no command results, which differs from a command without parameters: that
        // one ends in a space, as in "clear ".
        QString actual = QStringLiteral("-");
        if (command) {
            QStringList params;
            for (auto it = command->params.cbegin(); it != command->params.cend(); ++it)
                params.append(it.key() + QLatin1Char('=') + it.value());
            actual = command->command + QLatin1Char(' ') + params.join(QLatin1Char(';'));
        }
        QCOMPARE(actual, expected);
    }

    void invalidFloatSelectsNothing()
    {
        // An out-of-range float as the output or the row: neither text is a number.
        QList<OscMessage> messages;
        osc::parseOscPacket(message("/hlr/route", ",ff", QByteArray::fromHex("7fc00000") + float32(1e20f)), messages);
        QCOMPARE(messages.size(), 1);
        const auto command = osc::toCommand(messages.first(), vocabulary());
        // Must come before the dereferences below: a failed check leaves the test here.
        QVERIFY(command);
        bool ok = true;
        command->params.value("out").toInt(&ok);
        QVERIFY(!ok);
        // Skips the "#" put before a row; with it left in, the conversion would fail for a valid
        // number as well and prove nothing.
        command->params.value("source").mid(1).toInt(&ok);
        QVERIFY(!ok);
    }
};

HLR_TEST_MAIN(TestOscParser)
#include "tst_oscparser.moc"
