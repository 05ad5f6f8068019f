// The NDI groups and extra addresses: what the settings keep of what is typed
// or hand-edited, and that finders and senders of either kind get them.
#include "TestEnvironment.h"
#include "app/NdiNetworkSettings.h"
#include "ndi/NdiFinder.h"
#include "ndi/NdiSender.h"
#include "ndi/NetworkScope.h"

#include <QSettings>
#include <QSignalSpy>

// Checks one path from two ends: text goes in through the setters or the store, is cleaned, and
// comes out in the getters, the store and the process-wide scope that finders and senders read.
// That scope and the store outlive each settings object, so init() empties both before every test
// function and data row.
class TestNdiNetworkSettings : public QObject
{
    Q_OBJECT

private:
    // Asks the NDI library directly, through a finder of its own, so the answer does not depend on
    // NdiFinder. Null groups mean the library's default. The list is read right after creation
    // without waiting, so a source counts only if it is known at that moment.
    static QStringList listedIn(const char *groups)
    {
        const NDIlib_find_create_t settings{true, groups, nullptr};
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        QStringList names;
        // The source array belongs to the finder, so the names are copied out before it is
        // destroyed.
        for (uint32_t i = 0; i < count; ++i)
            names << QString::fromUtf8(sources[i].p_ndi_name);
        NDIlib_find_destroy(finder);
        return names;
    }

private slots:
    void init()
    {
        hlr::test::StoredSettings().clear();
        ndi::setNetworkScope({});
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("groupsIn");
        QTest::addColumn<QString>("groupsKept");
        QTest::addColumn<QString>("addressesIn");
        QTest::addColumn<QString>("addressesKept");
        QTest::addColumn<QString>("refused");
        // clang-format off
        QTest::newRow("defaults") << "" << "public" << "" << "" << "";
        QTest::newRow("trimmed, repeats once")
            << " Plateau 1 , régie;x, plateau 1,b.2_x-y" << "Plateau 1,b.2_x-y"
            << " 10.0.0.5 ,, 10.0.0.5, fe80::1 " << "10.0.0.5,fe80::1" << "Groupes ignorés : régie;x";
        // Without a valid group the result falls back to "public", while the addresses may end up
        // empty. A host name, an octet of 300 and a bare number are all dropped.
        QTest::newRow("nothing valid")
            << "!!, " + QString(25, 'x') << "public" << "nom.exemple, 300.1.1.1, 42" << ""
            << "Groupes ignorés : !!, " + QString(25, 'x');
        QTest::newRow("at most eight groups")
            << "1,2,3,4,5,6,7,8,9,10" << "1,2,3,4,5,6,7,8" << "" << "" << "Groupes ignorés : 9, 10";
        // clang-format on
    }

    // Typed in the window, and the same written by hand in the store, read at start.
    void cleaning()
    {
        QFETCH(QString, groupsIn);
        QFETCH(QString, groupsKept);
        QFETCH(QString, addressesIn);
        QFETCH(QString, addressesKept);
        QFETCH(QString, refused);
        {
            NdiNetworkSettings typed;
            QSignalSpy changed(&typed, &NdiNetworkSettings::changed);
            typed.setGroups(groupsIn);
            // Read before the addresses are set, so the expected text concerns the groups alone.
            QCOMPARE(typed.refused(), refused);
            typed.setExtraAddresses(addressesIn);
            QCOMPARE(typed.groups(), groupsKept);
            QCOMPARE(typed.extraAddresses(), addressesKept);
            // One signal for each setter call, in the defaults row too, where both texts are
            // empty.
            QCOMPARE(changed.count(), 2);
            QCOMPARE(hlr::test::StoredSettings().value(NdiNetworkSettings::kGroupsKey).toString(), groupsKept);
        }
        {
            hlr::test::StoredSettings s;
            s.setValue(NdiNetworkSettings::kGroupsKey, groupsIn);
            s.setValue(NdiNetworkSettings::kAddressesKey, addressesIn);
        }
        // The typed object's scope would still be there otherwise, and the checks on
        // networkScope() could pass without the constructor having published anything.
        ndi::setNetworkScope({});
        const NdiNetworkSettings stored;
        QCOMPARE(stored.groups(), groupsKept);
        QCOMPARE(stored.extraAddresses(), addressesKept);
        QCOMPARE(QString::fromStdString(ndi::networkScope().groups), groupsKept);
        QCOMPARE(QString::fromStdString(ndi::networkScope().extraAddresses), addressesKept);
    }

    void strangeStoredValues()
    {
        {
            hlr::test::StoredSettings s;
            s.setValue(NdiNetworkSettings::kGroupsKey, QStringList{"a", "b"});
            s.setValue(NdiNetworkSettings::kAddressesKey, 42);
        }
        const NdiNetworkSettings stored;
        // A list may be read as its joined entries or count as unusable; both results are
        // accepted.
        QVERIFY(stored.groups() == QLatin1String("a,b") || stored.groups() == QLatin1String("public"));
        QCOMPARE(stored.extraAddresses(), QString());
    }

    // Senders publish in the stored groups; the finder lists what shares one,
    // and follows a change at once.
    void sendersAndFinderTakeTheGroups()
    {
        NdiNetworkSettings network;
        network.setGroups(QStringLiteral("Studio X, y"));
        NdiSender sender(false, false);
        sender.setName("Scoped Out");
        QVERIFY(sender.active());
        const QString full = QString::fromUtf8(NDIrt_machine_name()) + QStringLiteral(" (Scoped Out)");
        // One shared group is enough, and case does not matter: "studio x" finds a sender
        // published in "Studio X".
        QVERIFY(listedIn("studio x").contains(full));
        QVERIFY(listedIn("y").contains(full));
        QVERIFY(!listedIn(nullptr).contains(full));

        NdiFinder finder;
        QTRY_VERIFY_WITH_TIMEOUT(finder.sources().contains(full), 5000);
        // The sender stays in the groups it was created with. If it moved to "public" along with
        // the finder, it would still be listed here, and "y" below finds it again without a new
        // sender.
        network.setGroups(QStringLiteral("public"));
        QTRY_VERIFY_WITH_TIMEOUT(!finder.sources().contains(full), 5000);
        network.setGroups(QStringLiteral("y"));
        QTRY_VERIFY_WITH_TIMEOUT(finder.sources().contains(full), 5000);
    }
};

HLR_TEST_MAIN(TestNdiNetworkSettings)
#include "tst_ndinetworksettings.moc"
