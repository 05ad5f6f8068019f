// The rows of a tile's source menu: a new list moves only the rows that came
// or went, so that a list changing under an open menu keeps its rows in place.
#include "TestEnvironment.h"

#include "multiviewer/SourceListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>


namespace {

QStringList names(int count, int from = 0)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out.append(QStringLiteral("HOST (Caméra %1)").arg(i, 4, 10, QLatin1Char('0')));
    return out;
}

QStringList rows(const SourceListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.data(model.index(i), SourceListModel::NameRole).toString());
    return out;
}

} // namespace

class TestSourceListModel : public QObject
{
    Q_OBJECT

private slots:
    void newListsMoveOnlyWhatChanged_data()
    {
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<bool>("reset");
        const QStringList all = names(3000);
        QStringList someGone = all;
        someGone.remove(2000, 10);
        someGone.remove(100, 5);
        QStringList someCome = all;
        someCome.insert(1500, QStringLiteral("HOST (Caméra 1499b)"));
        someCome.append(names(3, 5000));
        QStringList scattered;
        for (int i = 0; i < all.size(); i += 2)
            scattered.append(all.at(i));
        QStringList reordered = all;
        std::swap(reordered[10], reordered[20]);
        // clang-format off
        QTest::newRow("a few gone") << someGone << false;
        QTest::newRow("a few come") << someCome << false;
        QTest::newRow("all gone") << QStringList() << false;
        QTest::newRow("every other gone") << scattered << true;
        QTest::newRow("order changed") << reordered << true;
        QTest::newRow("duplicates") << (QStringList(all) << all.first()) << true;
        // clang-format on
    }
    void newListsMoveOnlyWhatChanged()
    {
        QFETCH(QStringList, next);
        QFETCH(bool, reset);
        SourceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSources(names(3000));
        QCOMPARE(model.count(), 3000);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setSources(next);
        QCOMPARE(rows(model), next);
        QCOMPARE(resets.count() > 0, reset);
    }

    // Every word typed is in the row, letter case ignored.
    void filterNarrowsByEveryWord_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        // clang-format off
        QTest::newRow("none") << "" << 3000 << "HOST (Caméra 0000)";
        QTest::newRow("blanks") << "  " << 3000 << "HOST (Caméra 0000)";
        // 042x, and x042 for x in 0-2.
        QTest::newRow("digits") << "042" << 13 << "HOST (Caméra 0042)";
        // 29xx, x29x and xx29, 2929 counted once.
        QTest::newRow("two words, other case") << "caméra 29" << 159 << "HOST (Caméra 0029)";
        QTest::newRow("accent kept") << "CAMÉRA 2999" << 1 << "HOST (Caméra 2999)";
        QTest::newRow("nothing") << "zz" << 0 << "";
        // clang-format on
    }
    void filterNarrowsByEveryWord()
    {
        QFETCH(QString, filter);
        QFETCH(int, count);
        QFETCH(QString, first);
        SourceListModel model;
        model.setSources(names(3000));
        model.setFilter(filter);
        QCOMPARE(model.count(), count);
        QCOMPARE(model.at(0), first);
        // The list changing under a filter keeps it.
        model.setSources(names(3000, 1));
        for (int i = 0; i < model.count(); ++i) {
            for (const QString &w : filter.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                QVERIFY(model.at(i).contains(w, Qt::CaseInsensitive));
        }
        model.setFilter(QString());
        QCOMPARE(rows(model), names(3000, 1));
    }

    // A row says whether its source is unreachable; a change of that list
    // touches only the rows whose state changed, and the state follows a
    // source that a filter hides and shows again.
    void unreachableRowsSaySo()
    {
        SourceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList all = names(3);
        model.setSources(all);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setUnreachable({all[1], QStringLiteral("HOST (Absente)")});
        auto states = [&] {
            QList<bool> out;
            for (int i = 0; i < model.rowCount(); ++i)
                out.append(model.data(model.index(i), SourceListModel::UnreachableRole).toBool());
            return out;
        };
        QCOMPARE(states(), QList<bool>({false, true, false}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        model.setFilter(QStringLiteral("0002"));
        model.setFilter(QString());
        QCOMPARE(states(), QList<bool>({false, true, false}));
        changed.clear();
        model.setUnreachable({});
        QCOMPARE(states(), QList<bool>({false, false, false}));
        QCOMPARE(changed.count(), 1);
    }

    void longestNameSizesTheMenu()
    {
        SourceListModel model;
        QCOMPARE(model.longest(), QString());
        model.setSources({QStringLiteral("A (1)"), QStringLiteral("STUDIO-LONG (Caméra 12)"), QStringLiteral("B (2)")});
        QCOMPARE(model.longest(), QStringLiteral("STUDIO-LONG (Caméra 12)"));
        model.setFilter(QStringLiteral("("));
        model.setFilter(QStringLiteral("B"));
        QCOMPARE(model.longest(), QStringLiteral("B (2)"));
    }
};

HLR_TEST_MAIN(TestSourceListModel)
#include "tst_sourcelistmodel.moc"
