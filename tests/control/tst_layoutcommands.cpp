/*
 * Runs the "layouts" and "layout" commands directly on the ControlServer of one AppController,
 * with no OSC or HTTP traffic. initTestCase saves three layouts in it, and the other slots share
 * them and change none. Each recall sets the wall to a column count that no saved layout has, runs
 * the command, then reads from the wall which layout came back, or that none did.
 */
#include "TestEnvironment.h"

#include "app/AppController.h"
#include "control/ControlServer.h"
#include "multiviewer/NamedLayouts.h"

#include <QSettings>

// The remote commands of the named layouts, as OSC and HTTP hand them over.
class TestLayoutCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> m_app;

    QVariantMap run(const QString &command, const ControlServer::Params &params = {})
    {
        return m_app->control()->execute(command, params);
    }

private slots:
    void initTestCase()
    {
        // Must come before the AppController is built, so that layouts left in the stored settings
        // cannot add to the three saved below.
        hlr::test::StoredSettings().clear();
        m_app = std::make_unique<AppController>();
        // Three layouts told apart by their column count.
        const QStringList names{QStringLiteral("Plateau"), QStringLiteral("Interview"), QStringLiteral("33")};
        for (int i = 0; i < names.size(); ++i) {
            // The wall's current state is what save() stores: Plateau gets 1 column, Interview 2
            // and "33" 3. An empty string from save() means success.
            m_app->layout()->setCols(i + 1);
            QCOMPARE(m_app->namedLayouts()->save(names.at(i)), QString());
        }
    }
    void cleanupTestCase() { m_app.reset(); }

    void list()
    {
        const QVariantMap reply = run(QStringLiteral("layouts"));
        QVERIFY(reply.value(QStringLiteral("ok")).toBool());
        const QVariantList layouts = reply.value(QStringLiteral("layouts")).toList();
        QCOMPARE(layouts.size(), 3);
        // Numbers in the reply start at 1, so list position 1 carries index 2.
        QCOMPARE(layouts.at(1).toMap(),
                 (QVariantMap{{QStringLiteral("index"), 2}, {QStringLiteral("name"), QStringLiteral("Interview")}}));
    }

    void recall_data()
    {
        QTest::addColumn<ControlServer::Params>("params");
        QTest::addColumn<int>("cols"); // the recalled layout's, 0 for a refusal

        // clang-format off
        QTest::newRow("by number") << ControlServer::Params{{"index", "2"}} << 2;
        QTest::newRow("by name, case aside") << ControlServer::Params{{"name", "plateau"}} << 1;
        QTest::newRow("by part of a name") << ControlServer::Params{{"name", "view"}} << 2;
        QTest::newRow("a name that is a number is a name first") << ControlServer::Params{{"name", "33"}} << 3;
        // No saved name contains "2", so the text is taken as a number and gives the second
        // layout, Interview.
        QTest::newRow("a number given as a name") << ControlServer::Params{{"name", "2"}} << 2;
        QTest::newRow("number out of range falls to the name")
            << ControlServer::Params{{"index", "9"}, {"name", "Plateau"}} << 1;
        QTest::newRow("number out of range") << ControlServer::Params{{"index", "4"}} << 0;
        QTest::newRow("number 0") << ControlServer::Params{{"index", "0"}} << 0;
        QTest::newRow("unknown name") << ControlServer::Params{{"name", "Régie"}} << 0;
        QTest::newRow("blank name") << ControlServer::Params{{"name", "  "}} << 0;
        QTest::newRow("nothing named") << ControlServer::Params{} << 0;
        // clang-format on
    }
    void recall()
    {
        QFETCH(ControlServer::Params, params);
        QFETCH(int, cols);
        // 8 differs from the saved counts 1, 2 and 3, so a recall shows and a refusal must leave
        // it alone.
        m_app->layout()->setCols(8);
        const QVariantMap reply = run(QStringLiteral("layout"), params);
        if (cols == 0) {
            QCOMPARE(reply, (QVariantMap{{QStringLiteral("ok"), false},
                                         {QStringLiteral("error"), QStringLiteral("disposition introuvable")}}));
            QCOMPARE(m_app->layout()->cols(), 8);
            return;
        }
        QVERIFY(reply.value(QStringLiteral("ok")).toBool());
        // Layouts were saved in order of column count, so cols is also the number from 1; nameAt()
        // counts from 0, hence cols - 1.
        QCOMPARE(reply.value(QStringLiteral("index")).toInt(), cols);
        QCOMPARE(reply.value(QStringLiteral("layout")).toString(), m_app->namedLayouts()->nameAt(cols - 1));
        QCOMPARE(m_app->layout()->cols(), cols);
    }
};

HLR_TEST_MAIN(TestLayoutCommands)
#include "tst_layoutcommands.moc"
