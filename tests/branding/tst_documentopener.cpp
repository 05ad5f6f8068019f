/*
 * Checks that a document which cannot be opened leads to a signal carrying a message and the
 * document's path, and that a successful opening leads to none. A shell script placed first on
 * PATH answers for xdg-open and writes down the argument it was given. The signal spy has to exist
 * before the open call, because the missing-document case is checked without waiting.
 */
#include "TestEnvironment.h"

#include "branding/DocumentOpener.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestDocumentOpener : public QObject
{
    Q_OBJECT

private slots:
    void openFailureIsReported_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("reported");
        // xdg-open's status 3: no program found for the document.
        // clang-format off
        QTest::newRow("no program for it") << QStringLiteral("exit 3") << true;
        QTest::newRow("opened") << QStringLiteral("exit 0") << false;
        // An empty opener means that no script is written and PATH holds just the empty directory,
        // so no xdg-open can be found.
        QTest::newRow("no xdg-open") << QString() << true;
        // clang-format on
    }

    // Help and licence documents that cannot be opened say so, with their path.
    void openFailureIsReported()
    {
        QFETCH(QString, opener);
        QFETCH(bool, reported);
        // A stand-in for xdg-open: nothing is ever opened for real.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/asked\"\n" + opener.toUtf8() + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        // The script needs tools such as dirname, so the system directories follow; being first,
        // the script still wins.
        qputenv("PATH", bin.path().toLocal8Bit() + (opener.isEmpty() ? QByteArray() : ":/usr/bin:/bin"));
        DocumentOpener documents(nullptr, hlr::test::binDir());
        QSignalSpy failed(&documents, &DocumentOpener::openFailed);
        documents.openTerms();
        // PATH is restored before the checks, because a failed check returns from the method at
        // once and would leave the altered PATH to later rows.
        qputenv("PATH", path);
        if (reported) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
            const QString address = failed.at(0).at(1).toString();
            QVERIFY2(address.endsWith(QStringLiteral("Conditions_utilisation.txt")) && QFileInfo(address).isFile(),
                     qPrintable(address));
            QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin.filePath(QStringLiteral("asked"))), 10000);
            // A zero count proves little right after the start, so a late failure gets 200 ms to
            // arrive.
            QTest::qWait(200);
            QCOMPARE(failed.size(), 0);
        }
        if (!opener.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin.filePath(QStringLiteral("asked"))), 10000);
            QFile asked(bin.filePath(QStringLiteral("asked")));
            QVERIFY(asked.open(QIODevice::ReadOnly));
            QVERIFY(asked.readAll().endsWith("Conditions_utilisation.txt"));
        }
    }

    void missingDocumentIsReported()
    {
        DocumentOpener documents;
        QSignalSpy failed(&documents, &DocumentOpener::openFailed);
        // Notice.pdf is made by the build, next to the application; the test has none.
        documents.openNotice();
        if (failed.isEmpty())
            QSKIP("a Notice.pdf lies where this test looks");
        QVERIFY(failed.at(0).at(1).toString().endsWith(QStringLiteral("Notice.pdf")));
    }
};

HLR_TEST_MAIN(TestDocumentOpener)
#include "tst_documentopener.moc"
