// The settings table: what each row reads from an empty, a corrupt or a
// hand-edited store (values a setter could have written are taken as stored:
// the owner shows what is wrong with them; others are brought back); writes that keep every other key and the stored forms of
// earlier versions; and the table of keys in docs/settings.md in step with it.
#include "TestEnvironment.h"
#include "settings/SettingsTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <functional>

namespace {

namespace st = settingstable;

// Each row under test as one reader: its value for a part ("%1"), as a QVariant.
const QHash<QString, std::function<QVariant(const QString &)>> &readers()
{
    // Built once, on the first call, and keyed by the row's own key, so a row looks the same here
    // as in the data table, with its "%1" still in place. Readers of rows without "%1" ignore the
    // part. The tslIndex and transportPort readers use it twice: to pick the entry and to work out
    // the fallback handed to readOr().
    static const QHash<QString, std::function<QVariant(const QString &)>> table{
        {st::grid::cols.key, [](const QString &) { return QVariant(st::grid::cols.read()); }},
        {st::alarms::frozenSeconds.key, [](const QString &) { return QVariant(st::alarms::frozenSeconds.read()); }},
        {st::audio::volume.key, [](const QString &) { return QVariant(st::audio::volume.read()); }},
        {st::audio::muted.key, [](const QString &) { return QVariant(st::audio::muted.read()); }},
        {st::mosaic::name.key, [](const QString &) { return QVariant(st::mosaic::name.read()); }},
        {st::router::viewerWidth.key, [](const QString &) { return QVariant(st::router::viewerWidth.read()); }},
        {st::tile::clockScale.key, [](const QString &p) { return QVariant(st::tile::clockScale.read(p)); }},
        {st::tile::overlays.key, [](const QString &p) { return QVariant(st::tile::overlays.read(p)); }},
        {st::tile::umdLabel.key, [](const QString &p) { return QVariant(st::tile::umdLabel.read(p)); }},
        {st::tile::tslIndex.key,
         [](const QString &p) { return QVariant(st::tile::tslIndex.readOr(p.toInt() + 1, p)); }},
        {st::output::fbMode.key, [](const QString &p) { return QVariant(st::output::fbMode.read(p)); }},
        {st::brand::titleColor.key, [](const QString &) { return QVariant(st::brand::titleColor.read()); }},
        {st::brand::titleWeight.key, [](const QString &) { return QVariant(st::brand::titleWeight.read()); }},
        {st::labels::size.key, [](const QString &) { return QVariant(st::labels::size.read()); }},
        {st::control::httpPort.key, [](const QString &) { return QVariant(st::control::httpPort.read()); }},
        {st::tally::transportPort.key,
         [](const QString &p) { return QVariant(st::tally::transportPort.readOr(p == "tsl31" ? 5727 : 5728, p)); }},
    };
    return table;
}

} // namespace

// The tests share one stored settings file. They put values or raw text into it, go through the
// table's rows, then compare the value read or the bytes left in the file. The last test leaves
// the store alone and compares the list of entries with the header and the document.
class TestSettingsTable : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every data row as well as after every test function, so a value
    // stored for one row is gone before the next row expects an absent key.
    void cleanup()
    {
        hlr::test::StoredSettings s;
        s.clear();
    }

    // The word before the colon in a row's name is the outcome: empty, kept, clamped, masked,
    // default or zero. Numbers are expected in the type the reader returns, because reads()
    // compares types too.
    void reads_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<QVariant>("expected");
        // A default-constructed QVariant is invalid; reads() then stores nothing and the reader
        // meets a missing key.
        const QVariant absent;
        // clang-format off
        QTest::newRow("empty: grid")            << "grid/cols" << "" << absent << QVariant(2);
        QTest::newRow("empty: volume")          << "audio/volume" << "" << absent << QVariant(0.8);
        QTest::newRow("empty: muted")           << "audio/muted" << "" << absent << QVariant(false);
        QTest::newRow("empty: mosaic name")     << "mosaic/name" << "" << absent << QVariant("Halvaro Multiviewer");
        QTest::newRow("empty: label shown")     << "slots/%1/umdLabel" << "3" << absent << QVariant(true);
        // The fallback follows the part: the reader passes 5 + 1, so tile 5 gives 6 when nothing
        // is stored.
        QTest::newRow("empty: tsl of tile 5")   << "slots/%1/tslIndex" << "5" << absent << QVariant(6);
        QTest::newRow("empty: fallback")        << "router/%1/fbMode" << "2" << absent << QVariant("black");
        QTest::newRow("empty: tsl31 port")      << "tally/%1Port" << "tsl31" << absent << QVariant(5727);
        QTest::newRow("empty: tsl5 port")       << "tally/%1Port" << "tsl5Udp" << absent << QVariant(5728);
        QTest::newRow("empty: colour")          << "brand/titleColor" << "" << absent << QVariant(QColor(Qt::white));

        // Stored as text, as a hand-edited INI file would give it, yet expected back as an int.
        QTest::newRow("kept: grid")             << "grid/cols" << "" << QVariant("5") << QVariant(5);
        QTest::newRow("kept: tile 11's scale")  << "slots/%1/clockScale" << "11" << QVariant("0.5") << QVariant(0.5);
        QTest::newRow("kept: colour as text")   << "brand/titleColor" << "" << QVariant("#102030") << QVariant(QColor(0x10, 0x20, 0x30));
        QTest::newRow("kept: colour native")    << "brand/titleColor" << "" << QVariant(QColor(Qt::red)) << QVariant(QColor(Qt::red));
        // 70000 is above 65535, the highest port number, and still comes back unchanged, unlike
        // the clamped rows below.
        QTest::newRow("kept: wrong port")       << "ctl/httpPort" << "" << QVariant(70000) << QVariant(70000);
        QTest::newRow("kept: narrow viewer")    << "viewer/width" << "" << QVariant(100.0) << QVariant(100.0);
        QTest::newRow("kept: tsl index")        << "slots/%1/tslIndex" << "0" << QVariant(-4) << QVariant(-4);

        QTest::newRow("clamped: grid high")     << "grid/cols" << "" << QVariant(99) << QVariant(8);
        // The result is the low bound 1, not the default 2 that an absent key gives: unreadable
        // text and a missing key are different cases.
        QTest::newRow("clamped: grid text")     << "grid/cols" << "" << QVariant("many") << QVariant(1);
        QTest::newRow("clamped: delay 0")       << "alarms/frozenSeconds" << "" << QVariant(0) << QVariant(1);
        QTest::newRow("clamped: volume")        << "audio/volume" << "" << QVariant(3) << QVariant(1.0);
        QTest::newRow("clamped: weight")        << "brand/titleWeight" << "" << QVariant(99) << QVariant(5);
        // 31 is 0x1f, the low five bits: 0xffff & 0x1f = 31.
        QTest::newRow("masked: marks")          << "slots/%1/overlays" << "0" << QVariant(0xffff) << QVariant(31);

        QTest::newRow("clamped: delay text")    << "alarms/frozenSeconds" << "" << QVariant("soon") << QVariant(1);
        QTest::newRow("default: volume text")   << "audio/volume" << "" << QVariant("loud") << QVariant(0.8);
        // Qt parses "nan" as a number without reporting an error, so a check that the conversion
        // succeeded would not stop it. Comparisons with NaN are false, so a plain range check can
        // miss it as well.
        QTest::newRow("default: volume nan")    << "audio/volume" << "" << QVariant("nan") << QVariant(0.8);
        // Unlike volume, this row turns unreadable text into 0.0 and not into a default.
        QTest::newRow("zero: scale text")       << "slots/%1/clockScale" << "1" << QVariant("big") << QVariant(0.0);
        QTest::newRow("default: size inf")      << "labels/size" << "" << QVariant("inf") << QVariant(12.0);
        QTest::newRow("zero: tsl text")         << "slots/%1/tslIndex" << "2" << QVariant("x") << QVariant(0);
        QTest::newRow("zero: port text")        << "ctl/httpPort" << "" << QVariant("http") << QVariant(0);
        QTest::newRow("zero: tsl31 text")       << "tally/%1Port" << "tsl31" << QVariant("x") << QVariant(0);
        QTest::newRow("default: not a colour")  << "brand/titleColor" << "" << QVariant("sky") << QVariant(QColor(Qt::white));
        // clang-format on
    }

    void reads()
    {
        QFETCH(QString, row);
        QFETCH(QString, part);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        // QHash::value() returns an empty std::function for an unknown row, and calling that
        // throws; a mistyped row name fails here with its name instead.
        QVERIFY2(readers().contains(row), qPrintable(row));
        // Only rows with a "%1" get the part: "slots/%1/clockScale" with "11" becomes
        // "slots/11/clockScale".
        const QString key = row.contains(QLatin1String("%1")) ? row.arg(part) : row;
        {
            // The inner scope ends this object before the row is read.
            hlr::test::StoredSettings s;
            if (stored.isValid())
                s.setValue(key, stored);
            // A neighbour's value never leaks into this row.
            s.setValue(key + QStringLiteral("Other"), 12345);
        }
        const QVariant value = readers().value(row)(part.isEmpty() ? QString() : part);
        // QVariant counts 1 and 1.0 as equal, so comparing values alone would let a reader return
        // the wrong numeric type.
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
    }

    // A write through the table rewrites its own key, keeps every other one
    // (a later version's, a hand-written one) and leaves the forms that
    // earlier versions stored and read (INI text) as they were.
    void writesKeepTheRest()
    {
        // Only the path is kept; the temporary settings object is gone before the file is
        // overwritten by hand.
        const QString path = hlr::test::StoredSettings().fileName();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // In QSettings' INI form a backslash stands for a slash inside a group, so 0\alias
            // under [slots] is the key slots/0/alias.
            file.write("[future]\nfeature=on\n\n[grid]\ncols=4\ncolFr=1, 2, 1, 1\n\n"
                       "[slots]\n0\\alias=Plateau\n0\\extra=kept\n");
        }
        // Between them these calls change a key, remove one, replace text with a non-ASCII letter,
        // and add keys to a group that exists and to groups that don't.
        st::grid::cols.write(3);
        st::grid::colFr.remove();
        st::tile::alias.write(QStringLiteral("Régie"), QStringLiteral("0"));
        st::tile::tslIndex.write(7, QStringLiteral("12"));
        st::output::on.write(true, QStringLiteral("3"));
        st::tally::transportPort.write(6000, QStringLiteral("tsl31"));

        hlr::test::StoredSettings s;
        s.sync();
        QCOMPARE(s.value("future/feature").toString(), QStringLiteral("on"));
        QCOMPARE(s.value("slots/0/extra").toString(), QStringLiteral("kept"));
        QVERIFY(!s.contains("grid/colFr"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Checked as raw text, since a lookup by key would accept other spellings of the same
        // value. The closing newline makes each value match whole: "cols=3" can't pass on
        // "cols=30". The fragments with a heading also need their key directly below it.
        for (const char *line : {"[future]\nfeature=on\n", "[grid]\ncols=3\n", "0\\alias=Régie\n", "0\\extra=kept\n",
                                 "12\\tslIndex=7\n", "[router]\n3\\on=true\n", "tsl31Port=6000\n"})
            QVERIFY2(text.contains(QString::fromUtf8(line)),
                     qPrintable(QStringLiteral("%1\nnot in\n%2").arg(line, text)));
    }

    // Each key once; every row of the header listed; the document made from them.
    void tableOfKeysInStep()
    {
        QStringList keys;
        for (const st::Entry &entry : st::entries()) {
            QVERIFY2(!keys.contains(entry.key), qPrintable(entry.key));
            keys.append(entry.key);
        }
        // The header is read as text from the source tree, because C++ can't list the constants
        // declared in it.
        QFile header(QStringLiteral(HLR_SOURCE_DIR "/settings/SettingsTable.h"));
        QVERIFY(header.open(QIODevice::ReadOnly));
        // Captures the first string in a declaration such as: inline constexpr Type
        // name{"grid/cols". The pattern needs single spaces and a plain one-word type, so a row
        // laid out differently isn't counted.
        const QRegularExpression row(QStringLiteral("inline constexpr \\w+ \\w+\\{\"([^\"]+)\""));
        int rows = 0;
        for (const QRegularExpressionMatch &m : row.globalMatch(QString::fromUtf8(header.readAll()))) {
            ++rows;
            const QString key = m.captured(1);
            // A header row may hold just the stem of a numbered key, which the list then shows
            // with "/<n>" at its end.
            QVERIFY2(keys.contains(key) || keys.contains(key + QStringLiteral("/<n>")),
                     qPrintable(key + QStringLiteral(" is not in entries()")));
        }
        // The loop goes from header to list only; the count also catches an entry that has no row
        // in the header.
        QCOMPARE(rows, keys.size());

        QFile doc(QStringLiteral(HLR_SOURCE_DIR "/docs/settings.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        // The whole text must match, so a changed space or line ending fails too.
        QVERIFY2(QString::fromUtf8(doc.readAll()) == st::markdown(),
                 "docs/settings.md is behind: halvaro-settings-doc > docs/settings.md");
    }
};

HLR_TEST_MAIN(TestSettingsTable)
#include "tst_settingstable.moc"
