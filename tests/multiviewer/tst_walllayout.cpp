#include "TestEnvironment.h"

#include "multiviewer/WallLayout.h"

#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <memory>

class TestWallLayout : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<WallLayout> make() { return std::make_unique<WallLayout>(); }

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void freshStoreGivesTwoByTwo()
    {
        auto layout = make();
        QCOMPARE(layout->cols(), 2);
        QCOMPARE(layout->rows(), 2);
        QCOMPARE(layout->visibleCount(), 4);
        QCOMPARE(layout->focused(), -1);
    }

    void countClamps_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("nine") << 9 << 8;
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("in range") << 5 << 5;
        // clang-format on
    }
    void countClamps()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        auto layout = make();
        layout->setCols(value);
        layout->setRows(value);
        QCOMPARE(layout->cols(), expected);
        QCOMPARE(layout->rows(), expected);
        QCOMPARE(hlr::test::StoredSettings().value("grid/cols").toInt(), expected);
        QCOMPARE(hlr::test::StoredSettings().value("grid/rows").toInt(), expected);
        QCOMPARE(make()->cols(), expected);
    }

    void settingCurrentCountEmitsNothing()
    {
        auto layout = make();
        QSignalSpy counts(layout.get(), &WallLayout::layoutChanged);
        QSignalSpy sizes(layout.get(), &WallLayout::sizesChanged);
        layout->setCols(2);
        layout->setRows(2);
        layout->setCols(0);  // clamps to 1: a change
        layout->setCols(-5); // still 1
        QCOMPARE(counts.count(), 1);
        QCOMPARE(sizes.count(), 1);
        QVERIFY(!hlr::test::StoredSettings().contains("grid/rows"));
    }

    // Whatever changes, the wall hears of it once, with counts and fractions
    // already agreeing: a tile placed by half a change lands in a wrong place.
    void oneNotificationPerChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        // clang-format off
        QTest::newRow("columns") << "cols" << 3 << 2;
        QTest::newRow("rows") << "rows" << 2 << 5;
        QTest::newRow("preset") << "preset" << 4 << 3;
        QTest::newRow("fractions") << "colFr" << 2 << 2;
        QTest::newRow("reset sizes") << "reset" << 2 << 2;
        // clang-format on
    }
    void oneNotificationPerChange()
    {
        QFETCH(QString, change);
        QFETCH(int, cols);
        QFETCH(int, rows);
        auto layout = make();
        layout->setRowFr({0.25, 0.75});
        QList<QList<int>> seen; // cols, rows, colFr size, rowFr size at each notification
        connect(layout.get(), &WallLayout::placementChanged, this, [&] {
            seen.append({layout->cols(), layout->rows(), int(layout->colFr().size()), int(layout->rowFr().size())});
        });
        if (change == "cols")
            layout->setCols(cols);
        else if (change == "rows")
            layout->setRows(rows);
        else if (change == "preset")
            layout->setPreset(cols, rows);
        else if (change == "colFr")
            layout->setColFr({0.3, 0.7});
        else
            layout->resetSizes();
        QCOMPARE(seen, (QList<QList<int>>{{cols, rows, cols, rows}}));
    }

    void fractions_data()
    {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<int>("n");
        QTest::addColumn<QVariantList>("expected");
        const double third = 1.0 / 3;
        // clang-format off
        QTest::newRow("valid kept") << QVariantList{0.2, 0.3, 0.5} << 3 << QVariantList{0.2, 0.3, 0.5};
        QTest::newRow("wrong length") << QVariantList{0.5, 0.5} << 3 << QVariantList{third, third, third};
        QTest::newRow("entry below 0.01") << QVariantList{0.005, 0.495, 0.5} << 3
                                          << QVariantList{third, third, third};
        QTest::newRow("sum off") << QVariantList{0.3, 0.3, 0.3} << 3 << QVariantList{third, third, third};
        QTest::newRow("sum within 0.001") << QVariantList{0.5, 0.5005} << 2 << QVariantList{0.5, 0.5005};
        QTest::newRow("empty") << QVariantList{} << 2 << QVariantList{0.5, 0.5};
        QTest::newRow("texts read as reals") << QVariantList{"0.25", "0.75"} << 2 << QVariantList{0.25, 0.75};
        QTest::newRow("not a number") << QVariantList{"abc", 1.0} << 2 << QVariantList{0.5, 0.5};
        QTest::newRow("nan") << QVariantList{std::nan(""), 0.5} << 2 << QVariantList{0.5, 0.5};
        QTest::newRow("n is zero") << QVariantList{1.0} << 0 << QVariantList{};
        QTest::newRow("one column") << QVariantList{} << 1 << QVariantList{1.0};
        // clang-format on
    }
    void fractions()
    {
        QFETCH(QVariantList, list);
        QFETCH(int, n);
        QFETCH(QVariantList, expected);
        const QVariantList result = WallLayout::fractions(list, n);
        QCOMPARE(result.size(), expected.size());
        for (int i = 0; i < result.size(); ++i) {
            // Numbers always: the wall's QML adds them up.
            QCOMPARE(result.at(i).typeId(), QMetaType::Double);
            QCOMPARE(result.at(i).toDouble(), expected.at(i).toDouble());
        }
    }

    void storedFractionsReadThroughNormalisation()
    {
        hlr::test::StoredSettings s;
        s.setValue("grid/cols", 3);
        s.setValue("grid/colFr", QVariantList{0.5, 0.5});
        s.setValue("grid/rowFr", QVariantList{0.25, 0.75});
        auto layout = make();
        QCOMPARE(layout->colFr().size(), 3);
        QCOMPARE(layout->colFr().at(0).toDouble(), 1.0 / 3);
        QCOMPARE(layout->rowFr().at(1).toDouble(), 0.75);
        // The stored list stays as it was.
        QCOMPARE(layout->storedColFr().size(), 2);
    }

    void changingRowsResetsOnlyRowFractions()
    {
        auto layout = make();
        layout->setColFr({0.25, 0.75});
        layout->setRowFr({0.4, 0.6});
        QSignalSpy sizes(layout.get(), &WallLayout::sizesChanged);
        layout->setRows(3);
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(layout->colFr().at(0).toDouble(), 0.25);
        QCOMPARE(layout->rowFr().size(), 3);
        QCOMPARE(layout->rowFr().at(0).toDouble(), 1.0 / 3);
        QVERIFY(!hlr::test::StoredSettings().contains("grid/rowFr"));
        QVERIFY(hlr::test::StoredSettings().contains("grid/colFr"));
    }

    void fractionsPersistAndReset()
    {
        {
            auto layout = make();
            layout->setColFr({0.25, 0.75});
            layout->setRowFr({0.4, 0.6});
        }
        auto layout = make();
        QCOMPARE(layout->colFr().at(1).toDouble(), 0.75);
        QCOMPARE(layout->rowFr().at(0).toDouble(), 0.4);
        layout->setFocused(1);
        QSignalSpy sizes(layout.get(), &WallLayout::sizesChanged);
        layout->resetSizes();
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(layout->colFr().at(1).toDouble(), 0.5);
        QCOMPARE(layout->focused(), 1); // resetSizes keeps the focus
        QVERIFY(!hlr::test::StoredSettings().contains("grid/colFr"));
        QVERIFY(!hlr::test::StoredSettings().contains("grid/rowFr"));
    }

    void presetEightByEight()
    {
        auto layout = make();
        QSignalSpy counts(layout.get(), &WallLayout::layoutChanged);
        QSignalSpy placement(layout.get(), &WallLayout::placementChanged);
        layout->setPreset(8, 8);
        // Both counts change at once: the tiles are placed once.
        QCOMPARE(counts.count(), 1);
        QCOMPARE(placement.count(), 1);
        QCOMPARE(layout->visibleCount(), 64);
    }

    void presetsTable()
    {
        auto layout = make();
        const QVariantList presets = layout->presets();
        QCOMPARE(presets.size(), 11);
        const QStringList labels = {"1×1", "2×1", "2×2", "3×2", "3×3", "4×3", "4×4", "5×4", "6×4", "8×4", "8×8"};
        for (int i = 0; i < presets.size(); ++i) {
            const QVariantMap p = presets.at(i).toMap();
            QCOMPARE(p.value("label").toString(), labels.at(i));
            QCOMPARE(QStringLiteral("%1×%2").arg(p.value("cols").toInt()).arg(p.value("rows").toInt()), labels.at(i));
        }
    }

    void focusResetByCountChange()
    {
        auto layout = make();
        QSignalSpy focus(layout.get(), &WallLayout::focusedChanged);
        layout->setFocused(5);
        layout->setFocused(5);
        QCOMPARE(focus.count(), 1);
        layout->setCols(3);
        QCOMPARE(layout->focused(), -1);
        QCOMPARE(focus.count(), 2);
        layout->setFocused(99); // any integer is accepted
        QCOMPARE(layout->focused(), 99);
        QVERIFY(!hlr::test::StoredSettings().contains("grid/focused"));
        QCOMPARE(make()->focused(), -1);
    }

    void hostileStoreStartsAsDocumented_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("colFrSize");
        QVariantList huge;
        for (int i = 0; i < 2000; ++i)
            huge.append(0.00001);
        // clang-format off
        QTest::newRow("cols 40") << "grid/cols" << QVariant(40) << 8 << 8;
        QTest::newRow("cols text") << "grid/cols" << QVariant("abc") << 1 << 1;
        QTest::newRow("cols negative") << "grid/cols" << QVariant(-7) << 1 << 1;
        QTest::newRow("colFr text") << "grid/colFr" << QVariant("abc") << 2 << 2;
        QTest::newRow("colFr huge") << "grid/colFr" << QVariant(huge) << 2 << 2;
        QTest::newRow("colFr map") << "grid/colFr" << QVariant(QVariantMap{{"a", 1}}) << 2 << 2;
        // clang-format on
    }
    void hostileStoreStartsAsDocumented()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, cols);
        QFETCH(int, colFrSize);
        hlr::test::StoredSettings().setValue(key, value);
        auto layout = make();
        QCOMPARE(layout->cols(), cols);
        QCOMPARE(layout->colFr().size(), colFrSize);
        QCOMPARE(layout->colFr().at(0).toDouble(), 1.0 / colFrSize);
    }
};

HLR_TEST_MAIN(TestWallLayout)
#include "tst_walllayout.moc"
