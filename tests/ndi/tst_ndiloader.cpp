/*
 * Starts the probe, the other tools and the application as child processes and checks which NDI
 * runtime they take, what they print and how they exit. folderWith() prepares the library folder,
 * environment() points a child at it, and run() waits for the child and returns its exit code and
 * output. The later tests keep a sender or the application running in one child while a probe in
 * another receives from it and checks the pictures.
 */
#include "TestEnvironment.h"
#include "../ndiruntime/ProbeProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <dlfcn.h>

// Processes started with HLR_NDI_RUNTIME and NDI_RUNTIME_DIR_V6 find, refuse or
// fall back from the library in that folder. The "vendor" library here is the
// project's own runtime built as libhalvaro-ndi.so and copied as libndi.so.6;
// this process stays on the linked-in runtime, the other side of each exchange.
class TestNdiLoader : public QObject
{
    Q_OBJECT

public:
    // What the folder contains. The numeric value also names the folder, so the values must stay
    // distinct.
    enum Library {
        NoLibrary,
        EmptyFile,
        OwnRuntime,
        WithoutSendCreate,
        FailingInitialise
    };
    Q_ENUM(Library)

private:
    // Shared by all tests of the class: a folder made for one row is used again by later ones, and
    // the whole tree goes with the test object.
    QTemporaryDir m_dir;

    // A folder holding `library` as libndi.so.6 (nothing for NoLibrary).
    QString folderWith(Library library)
    {
        const QString folder = m_dir.filePath(QString::number(int(library)));
        const QString target = folder + QStringLiteral("/libndi.so.6");
        // A library already in place is kept. OwnRuntime is asked for by many rows, and
        // QFile::copy() does not overwrite an existing file.
        if (QFile::exists(target) || library == NoLibrary) {
            QDir().mkpath(folder);
            return folder;
        }
        QDir().mkpath(folder);
        switch (library) {
            // Opening for writing creates the file and nothing is written: the loader finds the
            // name but no library in it.
            case EmptyFile: {
                QFile file(target);
                file.open(QIODevice::WriteOnly);
                break;
            }
            case OwnRuntime: QFile::copy(QStringLiteral(HLR_LOADABLE_RUNTIME), target); break;
            case WithoutSendCreate: QFile::copy(QStringLiteral(HLR_FAKE_WITHOUT_SEND_CREATE), target); break;
            case FailingInitialise: QFile::copy(QStringLiteral(HLR_FAKE_INITIALISE_FAILS), target); break;
            case NoLibrary: break;
        }
        return folder;
    }

    static QProcessEnvironment environment(const QString &mode, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed first, so that an empty mode means an unset variable even when the test itself
        // was started with one.
        env.remove(QStringLiteral("HLR_NDI_RUNTIME"));
        if (!mode.isEmpty())
            env.insert(QStringLiteral("HLR_NDI_RUNTIME"), mode);
        // Set even when `folder` is empty, which overrides a folder inherited from the caller's
        // environment.
        env.insert(QStringLiteral("NDI_RUNTIME_DIR_V6"), folder);
        return env;
    }

    struct Run
    {
        // Stays -1 when the process did not start, crashed or ran out of time, so a comparison
        // with 0 or 1 fails in those cases.
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                   int timeoutMs = 30000)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Run r;
        // After a timeout the process is killed and waited for, so that it is gone before the
        // QProcess is destroyed. What it wrote until then is still returned and can be shown by
        // the failing check.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            r.exitCode = process.exitCode();
        }
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    static QString tool(const char *name) { return QDir(hlr::test::binDir()).filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // An installed runtime would be taken where these cases expect none.
        for (const char *name : {"libndi.so.6", "libndi.so.5"}) {
            // A bare name goes through the system's library search, not through the test's folder.
            // QSKIP in initTestCase() skips the tests of the whole class.
            if (void *handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
                dlclose(handle);
                QSKIP("an NDI runtime is installed on this machine");
            }
        }
    }

    void choice_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Library>("library");
        QTest::addColumn<int>("exitCode");
        // Compared as a whole, unlike `err`, which is searched for as a part. DIR stands for the
        // temporary folder, whose path is only known when the row runs.
        QTest::addColumn<QString>("out");
        // Must appear on standard error; empty: standard error stays empty.
        QTest::addColumn<QString>("err");

        const QString loaded = QStringLiteral("runtime=vendor path=DIR/libndi.so.6 version=Halvaro NDI runtime 1.0\n");
        const QString own = QStringLiteral("runtime=own\n");
        const QString fellBack = QStringLiteral("; using the own NDI runtime");
        // clang-format off
        QTest::newRow("own ignores the library") << "own" << OwnRuntime << 0 << own << "";
        // The empty mode leaves the variable unset, which must act like "auto".
        QTest::newRow("auto takes the library") << "" << OwnRuntime << 0 << loaded << "";
        QTest::newRow("vendor takes the library") << "vendor" << OwnRuntime << 0 << loaded << "";
        QTest::newRow("auto, nothing installed") << "auto" << NoLibrary << 0 << own << "";
        // Under "auto" the same empty folder leads quietly to the own runtime; "vendor" has no
        // such way out, so it exits with 1 and names the candidates in the order tried.
        QTest::newRow("vendor, nothing installed")
            << "vendor" << NoLibrary << 1 << ""
            << "error: HLR_NDI_RUNTIME=vendor: no NDI runtime library found (looked for DIR/libndi.so.6; "
               "libndi.so.6; libndi.so.5)";
        // The expected text ends at the opening parenthesis, which leaves the detail after it
        // unchecked.
        QTest::newRow("auto, empty file")
            << "" << EmptyFile << 0 << own << "warning: NDI runtime DIR/libndi.so.6: not a loadable library (";
        QTest::newRow("vendor, empty file")
            << "vendor" << EmptyFile << 1 << ""
            << "error: HLR_NDI_RUNTIME=vendor: NDI runtime DIR/libndi.so.6: not a loadable library (";
        QTest::newRow("auto, an operation missing")
            << "" << WithoutSendCreate << 0 << own
            << "warning: NDI runtime DIR/libndi.so.6: lacks the operation NDIlib_send_create" + fellBack;
        QTest::newRow("vendor, an operation missing")
            << "vendor" << WithoutSendCreate << 1 << ""
            << "error: HLR_NDI_RUNTIME=vendor: NDI runtime DIR/libndi.so.6: lacks the operation NDIlib_send_create";
        QTest::newRow("auto, initialisation fails")
            << "" << FailingInitialise << 0 << own
            << "warning: NDI runtime DIR/libndi.so.6: its initialisation failed (NDIlib_initialize returned false)"
                   + fellBack;
        QTest::newRow("vendor, initialisation fails")
            << "vendor" << FailingInitialise << 1 << "" << "its initialisation failed";
        // One letter too many: the library is still loaded and the exit code is 0, but the warning
        // must show.
        QTest::newRow("unknown choice taken as auto")
            << "vendors" << OwnRuntime << 0 << loaded
            << "warning: HLR_NDI_RUNTIME=vendors is not own, vendor or auto, taken as auto\n";
        // clang-format on
    }

    void choice()
    {
        QFETCH(QString, mode);
        QFETCH(Library, library);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString folder = folderWith(library);
        const Run r = run(ProbeProcess::program(), {QStringLiteral("--runtime")}, environment(mode, folder));
        QCOMPARE(r.exitCode, exitCode);
        // QFETCH made a copy, so replacing DIR here does not alter the data row. A text without
        // DIR, such as that of the own runtime, stays as it is.
        QCOMPARE(r.out, out.replace(QLatin1String("DIR"), folder));
        if (err.isEmpty())
            QCOMPARE(r.err, QString());
        else
            QVERIFY2(r.err.contains(err.replace(QLatin1String("DIR"), folder)), qPrintable(r.err));
        // One line says why, whatever the number of candidates tried.
        QVERIFY2(r.err.count(QLatin1Char('\n')) <= 1, qPrintable(r.err));
    }

    // Every tool refuses to start on a vendor runtime it cannot load.
    void toolsRefuseMissingVendor_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // clang-format off
        QTest::newRow("probe") << tool("halvaro-probe") << QStringList{"--list"};
        QTest::newRow("mire") << tool("halvaro-mire") << QStringList{"--seconds", "1"};
        QTest::newRow("bench") << tool("halvaro-bench") << QStringList{"transport", "--quick"};
        // clang-format on
    }

    void toolsRefuseMissingVendor()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The folder exists but is empty, so the variable points at a real place without a
        // library.
        const Run r = run(program, arguments, environment(QStringLiteral("vendor"), folderWith(NoLibrary)));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("HLR_NDI_RUNTIME=vendor: no NDI runtime library found")),
                 qPrintable(r.err));
        // The refusal must come before the tool reports itself as running.
        QVERIFY2(!r.out.contains(QLatin1String("running")), qPrintable(r.out));
    }

    // Pictures cross bit-exact between the two runtimes, both ways; what only
    // the own runtime measures is printed as n/a on the loaded one.
    void probesAcrossRuntimes()
    {
        // The "vendor" side loads the library from the folder, the "own" side uses the linked-in
        // runtime with an empty folder variable.
        const QProcessEnvironment vendor = environment(QStringLiteral("vendor"), folderWith(OwnRuntime));
        const QProcessEnvironment own = environment(QStringLiteral("own"), QString());

        ProbeProcess ownSender;
        const QString ownName = ownSender.startSender(QStringLiteral("Linked"), {"--size", "320x180"}, own);
        // startSender() gives an empty name when no sender came up; the probes below need the name
        // to find the source.
        QVERIFY(!ownName.isEmpty());
        const Run list = run(ProbeProcess::program(), {"--list"}, vendor);
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(list.out.contains(QStringLiteral("source=") + ownName + QLatin1Char('\n')), qPrintable(list.out));
        const Run watch = run(ProbeProcess::program(), {"--source", ownName, "--seconds", "2", "--check"}, vendor);
        QVERIFY2(watch.exitCode == 0, qPrintable(watch.out + watch.err));
        QVERIFY2(watch.out.contains(QLatin1String(" dropped=n/a ")), qPrintable(watch.out));
        // Captures the number of pictures checked, and matches only if none differed and both
        // `dropped` and `connections` read n/a.
        const QRegularExpression summary(
            QStringLiteral("summary .* dropped=n/a .* connections=n/a checked=(\\d+) mismatched=0 path=\\S+\n"));
        const auto checked = summary.match(watch.out);
        // At least ten pictures, so that "mismatched=0" cannot come from a run that compared
        // hardly anything.
        QVERIFY2(checked.hasMatch() && checked.captured(1).toInt() >= 10, qPrintable(watch.out));

        ProbeProcess vendorSender;
        const QString vendorName = vendorSender.startSender(QStringLiteral("Loaded"), {"--size", "320x180"}, vendor);
        // The loaded runtime does not tell the name: the probe found it among the sources.
        QVERIFY(vendorName.endsWith(QLatin1String(" (Loaded)")));
        const Run back = run(ProbeProcess::program(), {"--source", vendorName, "--seconds", "2", "--check"}, own);
        QVERIFY2(back.exitCode == 0, qPrintable(back.out + back.err));
        // The receiver is now on the own runtime, so the pattern does not ask for n/a and looks at
        // the checked pictures alone.
        const auto backChecked =
            QRegularExpression(QStringLiteral("checked=(\\d+) mismatched=0 path=\\S+\n")).match(back.out);
        QVERIFY2(backChecked.hasMatch() && backChecked.captured(1).toInt() >= 10, qPrintable(back.out));
    }

    // The application on the loaded runtime finds a source of this process's
    // runtime, routes it to an output and publishes it there.
    void applicationRoutesThroughLibrary()
    {
        ProbeProcess source;
        const QString sourceName = source.startSender(QStringLiteral("Route Me"), {"--size", "320x180"},
                                                      environment(QStringLiteral("own"), QString()));
        QVERIFY(!sourceName.isEmpty());
        {
            // Preset for the application, which must read the same settings: output 0 is on, takes
            // the probe's source and publishes as "Loader Out". sync() writes this to disk before
            // the application starts.
            QSettings s;
            s.clear();
            s.setValue("router/0/on", true);
            s.setValue("router/0/source", sourceName);
            s.setValue("router/0/name", "Loader Out");
            s.sync();
        }
        QProcessEnvironment env = environment(QStringLiteral("vendor"), folderWith(OwnRuntime));
        // Lets the application run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HLR_DEBUG"), QStringLiteral("1"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(tool("halvaro"));
        QVERIFY(app.waitForStarted(10000));
        // A failing QVERIFY returns from the function, so the guard is what ends the application
        // on every path. Declared after `app`, it runs before `app` is destroyed.
        const auto stop = qScopeGuard([&] {
            app.kill();
            app.waitForFinished(5000);
        });
        // Sources of one machine share the part before " (": from "PC (Route Me)" comes "PC", and
        // the routed output is "PC (Loader Out)".
        const QString machine = sourceName.left(sourceName.indexOf(QLatin1String(" (")));
        const QString output = machine + QStringLiteral(" (Loader Out)");
        // The application must first start, find the source and publish it, hence the probe's own
        // timeout of 20. The 60 s limit on the process is longer, so the probe can give up by
        // itself and say why.
        const Run watch =
            run(ProbeProcess::program(), {"--source", output, "--seconds", "2", "--check", "--timeout", "20"},
                environment(QStringLiteral("own"), QString()), 60000);
        QVERIFY2(watch.exitCode == 0, qPrintable(watch.out + watch.err));
        const auto checked =
            QRegularExpression(QStringLiteral("checked=(\\d+) mismatched=0 path=\\S+\n")).match(watch.out);
        QVERIFY2(checked.hasMatch() && checked.captured(1).toInt() >= 10, qPrintable(watch.out));
        QString log;
        const QString said = QStringLiteral("runtime NDI : vendor path=") + folderWith(OwnRuntime)
                             + QStringLiteral("/libndi.so.6 version=Halvaro NDI runtime 1.0\n");
        // Each read returns only what is new, so the text is collected in `log`: a line that
        // arrives in two pieces still matches once both are there.
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(app.readAllStandardError())).contains(said),
                                  qPrintable(log), 5000);
    }
};

HLR_TEST_MAIN(TestNdiLoader)
#include "tst_ndiloader.moc"
