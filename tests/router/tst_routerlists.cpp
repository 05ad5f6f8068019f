// The router's list models as a view sees them: rows that stay keep their
// place in the view, only what changed is reported.
#include "router/InputListModel.h"
#include "router/OutputListModel.h"
#include "router/SceneListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <vector>

class TestRouterLists : public QObject
{
    Q_OBJECT

    static QStringList names(const QAbstractItemModel &model)
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list.append(model.index(row, 0).data(InputListModel::NameRole).toString());
        return list;
    }

private slots:
    void inputsChangeOnlyTheirOwnRows_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("to");
        // clang-format off
        QTest::newRow("first list") << QStringList() << QStringList{"A", "B", "C"};
        QTest::newRow("one comes in the middle") << QStringList{"A", "C"} << QStringList{"A", "B", "C"};
        QTest::newRow("one goes") << QStringList{"A", "B", "C"} << QStringList{"A", "C"};
        QTest::newRow("the last goes") << QStringList{"A", "B", "C"} << QStringList{"A", "B"};
        QTest::newRow("all go") << QStringList{"A", "B"} << QStringList();
        QTest::newRow("reordered") << QStringList{"A", "B", "C", "D"} << QStringList{"D", "B", "A", "C"};
        QTest::newRow("reordered, one in, one out") << QStringList{"A", "B", "C"} << QStringList{"C", "X", "A"};
        QTest::newRow("none in common") << QStringList{"A", "B"} << QStringList{"X", "Y", "Z"};
        // clang-format on
    }

    void inputsChangeOnlyTheirOwnRows()
    {
        QFETCH(QStringList, from);
        QFETCH(QStringList, to);
        InputListModel model([](const QString &) { return nullptr; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setNames(from);

        std::vector<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept.emplace_back(model.index(row, 0));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &InputListModel::countChanged);

        QCOMPARE(model.setNames(to), from != to);
        QCOMPARE(names(model), to);
        QCOMPARE(model.names(), to);
        QCOMPARE(reset.count(), 0);
        int added = 0, gone = 0;
        for (const QString &name : to)
            added += from.contains(name) ? 0 : 1;
        for (const QString &name : from)
            gone += to.contains(name) ? 0 : 1;
        auto rows = [](const QSignalSpy &spy) {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.at(2).toInt() - args.at(1).toInt() + 1;
            return n;
        };
        QCOMPARE(rows(inserted), added);
        QCOMPARE(rows(removed), gone);
        QCOMPARE(count.count(), from.size() != to.size() ? 1 : 0);
        // A row that stays is the same row of the view, wherever it went.
        for (int i = 0; i < int(kept.size()); ++i) {
            if (to.contains(from.at(i))) {
                QVERIFY(kept.at(i).isValid());
                QCOMPARE(kept.at(i).data(InputListModel::NameRole).toString(), from.at(i));
            } else {
                QVERIFY(!kept.at(i).isValid());
            }
        }
        QVERIFY(!model.setNames(to));
    }

    void inputRolesSplitTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("machine");
        // clang-format off
        QTest::newRow("machine and source") << "STUDIO-1 (Cam 1)" << "Cam 1" << "STUDIO-1";
        QTest::newRow("no brackets") << "Cam 1" << "Cam 1" << "";
        QTest::newRow("not closed at the end") << "A (B) C" << "A (B) C" << "";
        QTest::newRow("brackets inside") << "HOST (Cam (2))" << "Cam (2)" << "HOST";
        // clang-format on
    }

    void inputRolesSplitTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, machine);
        InputListModel model([](const QString &) { return nullptr; });
        model.setNames({name});
        const QModelIndex at = model.index(0, 0);
        QCOMPARE(at.data(InputListModel::SourceRole).toString(), source);
        QCOMPARE(at.data(InputListModel::MachineRole).toString(), machine);
    }

    // An input's row says whether its source is unreachable, and only the
    // rows whose state changed are told.
    void inputsSayWhetherUnreachable()
    {
        InputListModel model([](const QString &) { return nullptr; });
        model.setNames({"A (Un)", "A (Deux)", "B (Trois)"});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setUnreachable({"A (Deux)", "C (Ailleurs)"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QVERIFY(model.index(1, 0).data(InputListModel::UnreachableRole).toBool());
        QVERIFY(!model.index(0, 0).data(InputListModel::UnreachableRole).toBool());
        // A source that comes back to the list comes back unreachable.
        model.setNames({"A (Un)", "B (Trois)"});
        model.setNames({"A (Un)", "A (Deux)", "B (Trois)"});
        QVERIFY(model.index(1, 0).data(InputListModel::UnreachableRole).toBool());
        model.setUnreachable({});
        QVERIFY(!model.index(1, 0).data(InputListModel::UnreachableRole).toBool());
        QCOMPARE(changed.count(), 2);
    }

    void outputsGrowAndShrinkAtTheEnd()
    {
        const QList<RouterOutput *> bank(16, nullptr);
        OutputListModel model(bank, 8);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.setCount(11);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 8);
        QCOMPARE(inserted.at(0).at(2).toInt(), 10);
        model.setCount(3);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 3);
        QCOMPARE(removed.at(0).at(2).toInt(), 10);
        model.setCount(3);
        QCOMPARE(inserted.count() + removed.count(), 2);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2, 0).data(OutputListModel::IndexRole).toInt(), 2);
    }

    void sceneActivityReportsOnlyTheRowsThatChanged()
    {
        SceneListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setScenes({{{"name", "Un"}}, {{"name", "Deux"}}, {{"name", "Trois"}}});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setActive({false, true, false});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        model.setActive({false, true, false});
        QCOMPARE(changed.count(), 1);
        model.remove(0);
        QVERIFY(model.index(0, 0).data(SceneListModel::ActiveRole).toBool());
        QCOMPARE(model.index(1, 0).data(SceneListModel::NameRole).toString(), QStringLiteral("Trois"));
    }
};

QTEST_GUILESS_MAIN(TestRouterLists)
#include "tst_routerlists.moc"
