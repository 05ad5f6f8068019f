/*
 * Runs the probe, the other tools and the application as child processes whose environment selects
 * an NDI runtime, and checks their exit code and output against the library placed in a temporary
 * folder. folderWith() prepares one folder per kind of library, environment() points a child at
 * it, and run() collects what the child said. The exchange cases start one process on each runtime
 * and let them send to each other, and optionalOperations() instead loads the library into the
 * test process itself. A folder is filled once and shared by later rows, so no case may alter what
 * it holds.
 */
#include "TestEnvironment.h"
#include "../ndiruntime/ProbeProcess.h"
#include "ndi/NdiLibrary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <vector>

// Processes started with HLR_NDI_RUNTIME and NDI_RUNTIME_DIR_V6 find, refuse or
// fall back from the library in that folder. The "vendor" library here is the
// project's own runtime built as libhalvaro-ndi.so and copied as libndi.so.6;
// this process stays on the linked-in runtime, the other side of each exchange.
// The same library built without the optional operations stands in for one of
// an earlier version.
class TestNdiLoader : public QObject
{
    Q_OBJECT

public:
    // The numeric value names the folder of each kind in folderWith(), so two enumerators must not
    // share a value.
    enum Library {
        NoLibrary,
        EmptyFile,
        OwnRuntime,
        OlderRuntime,
        WithoutSendCreate,
        FailingInitialise
    };
    Q_ENUM(Library)

private:
    // Removed with the test object, together with the libraries copied into it, so child processes
    // that load from it have to end within their own case.
    QTemporaryDir m_dir;

    // A folder holding `library` as libndi.so.6 (nothing for NoLibrary).
    QString folderWith(Library library)
    {
        // OwnRuntime, for example, has the value 2, so its library is <m_dir>/2/libndi.so.6.
        const QString folder = m_dir.filePath(QString::number(int(library)));
        const QString target = folder + QStringLiteral("/libndi.so.6");
        // A library that is already there is used again: QFile::copy() does not overwrite, and
        // rows of several cases ask for the same kind. NoLibrary leaves here too, with a folder
        // that exists but is empty.
        if (QFile::exists(target) || library == NoLibrary) {
            QDir().mkpath(folder);
            return folder;
        }
        // Neither QFile::open() nor QFile::copy() creates missing folders, so this has to come
        // first.
        QDir().mkpath(folder);
        switch (library) {
            case EmptyFile: {
                // Opening for writing is enough to create a file of zero bytes, and the destructor
                // closes it.
                QFile file(target);
                file.open(QIODevice::WriteOnly);
                break;
            }
            // The macros must expand to string literals, as QStringLiteral accepts nothing else.
            case OwnRuntime: QFile::copy(QStringLiteral(HLR_LOADABLE_RUNTIME), target); break;
            case OlderRuntime: QFile::copy(QStringLiteral(HLR_OLDER_RUNTIME), target); break;
            case WithoutSendCreate: QFile::copy(QStringLiteral(HLR_FAKE_WITHOUT_SEND_CREATE), target); break;
            case FailingInitialise: QFile::copy(QStringLiteral(HLR_FAKE_INITIALISE_FAILS), target); break;
            // Dealt with by the early return above; the case keeps the switch complete over the
            // enum.
            case NoLibrary: break;
        }
        return folder;
    }

    // Builds on the environment of the test process, so a child keeps its search paths and the
    // like, and replaces only the two variables that choose the runtime. An empty mode means that
    // HLR_NDI_RUNTIME is not set at all.
    static QProcessEnvironment environment(const QString &mode, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed first, so that a value exported in the shell that runs the tests cannot decide a
        // row that leaves the mode empty.
        env.remove(QStringLiteral("HLR_NDI_RUNTIME"));
        if (!mode.isEmpty())
            env.insert(QStringLiteral("HLR_NDI_RUNTIME"), mode);
        // Set even when the folder is empty, which overrides a value inherited from the test
        // process.
        env.insert(QStringLiteral("NDI_RUNTIME_DIR_V6"), folder);
        return env;
    }

    // exitCode stays -1 when the program did not start, crashed or ran out of time, so it matches
    // neither of the codes expected here, 0 and 1.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Blocks until the program ends, without needing an event loop; QProcess buffers both output
    // channels meanwhile. Output is returned even after a timeout or a crash, so that a failing
    // check can print it.
    static Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                   int timeoutMs = 30000)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Run r;
        // False as well when the program could not be started; kill() then has nothing to end.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // The killed process is waited for, so that it is gone before its QProcess is
            // destroyed and its last output can be read.
            process.waitForFinished(5000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            // Read only after a normal exit, since the code means nothing after a crash.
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
            // Asks the dynamic loader by bare name, as for a system-wide library; only its
            // presence matters, so the handle is closed at once. A skip in initTestCase() skips
            // every case of the class.
            if (void *handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
                dlclose(handle);
                QSKIP("an NDI runtime is installed on this machine");
            }
        }
    }

    // DIR in the expected texts stands for the library's folder, which is known only at run time;
    // choice() puts the real path in. Rows that expect exit code 1 also expect nothing on standard
    // output.
    void choice_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Library>("library");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        // Must appear on standard error; empty: standard error stays empty.
        QTest::addColumn<QString>("err");

        // The older runtime reports the same version text, so its row expects this line too.
        const QString loaded = QStringLiteral("runtime=vendor path=DIR/libndi.so.6 version=Halvaro NDI runtime 1.0\n");
        const QString own = QStringLiteral("runtime=own\n");
        // Follows the reason in the auto rows; in vendor mode the same reason ends the program
        // instead.
        const QString fellBack = QStringLiteral("; using the own NDI runtime");
        // clang-format off
        QTest::newRow("own ignores the library") << "own" << OwnRuntime << 0 << own << "";
        // An empty mode leaves the variable unset, which has to act like auto.
        QTest::newRow("auto takes the library") << "" << OwnRuntime << 0 << loaded << "";
        QTest::newRow("vendor takes an older library") << "vendor" << OlderRuntime << 0 << loaded << "";
        QTest::newRow("vendor takes the library") << "vendor" << OwnRuntime << 0 << loaded << "";
        QTest::newRow("auto, nothing installed") << "auto" << NoLibrary << 0 << own << "";
        // The message names the candidates in order: the file in the folder, then two bare names.
        QTest::newRow("vendor, nothing installed")
            << "vendor" << NoLibrary << 1 << ""
            << "error: HLR_NDI_RUNTIME=vendor: no NDI runtime library found (looked for DIR/libndi.so.6; "
               "libndi.so.6; libndi.so.5)";
        // The expected text stops at the parenthesis, so the detail that follows it is left
        // unchecked.
        QTest::newRow("auto, empty file")
            << "" << EmptyFile << 0 << own << "warning: NDI runtime DIR/libndi.so.6: not a loadable library (";
        QTest::newRow("vendor, empty file")
            << "vendor" << EmptyFile << 1 << ""
            << "error: HLR_NDI_RUNTIME=vendor: NDI runtime DIR/libndi.so.6: not a loadable library (";
        // The + binds tighter than <<, so the joined text is a single column value.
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
        // The text ends in a newline and choice() allows one newline at most, so a second complete
        // message would fail the row.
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
        // replace() edits the fetched copy; a row without DIR, such as "runtime=own", is compared
        // as it stands.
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
        const Run r = run(program, arguments, environment(QStringLiteral("vendor"), folderWith(NoLibrary)));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("HLR_NDI_RUNTIME=vendor: no NDI runtime library found")),
                 qPrintable(r.err));
        // The refusal has to come before the tool starts its work, not merely end in a failure
        // code.
        QVERIFY2(!r.out.contains(QLatin1String("running")), qPrintable(r.out));
    }

    // The optional operations are taken when the library has them and left out
    // when it does not, which costs it nothing; taken, they tell what the
    // runtime behind them counts.
    void optionalOperations_data()
    {
        QTest::addColumn<Library>("library");
        QTest::addColumn<bool>("present");
        QTest::newRow("version 6") << OwnRuntime << true;
        QTest::newRow("earlier version") << OlderRuntime << false;
    }

    void optionalOperations()
    {
        QFETCH(Library, library);
        QFETCH(bool, present);
        const ndi::NdiLibrary::Result loaded =
            ndi::NdiLibrary::load((folderWith(library) + QStringLiteral("/libndi.so.6")).toStdString());
        QCOMPARE(int(loaded.outcome), int(ndi::NdiLibrary::Outcome::Loaded));
        // A reference into `loaded`, which is declared before the scope guards and so is still
        // there when they call through the table.
        const ndi::NdiApi &t = loaded.table;
        QCOMPARE(t.recv_get_performance != nullptr, present);
        QCOMPARE(t.recv_get_queue != nullptr, present);
        QCOMPARE(t.send_get_no_connections != nullptr, present);
        QCOMPARE(t.send_get_source_name != nullptr, present);
        // Every version has the asynchronous send; the lending is the own runtime's alone.
        QVERIFY(t.send_send_video_async_v2);
        // Null although the loaded file is the project's own runtime, so code that uses a table
        // has to test these entries before calling them.
        QVERIFY(!t.rt_send_lend_video && !t.rt_send_give_back_video);
        QVERIFY(!t.rt_recv_get_stats && !t.rt_machine_name);
        if (!present)
            return;

        // A sender and a receiver of the library.
        const NDIlib_send_create_t create{"Optional Ops", nullptr, true, false};
        ndi::SendInstance sender = t.send_create(&create);
        QVERIFY(sender);
        const auto destroySender = qScopeGuard([&] { t.send_destroy(sender); });
        // Asked of the linked-in runtime, since the loaded table has no rt_machine_name; the
        // comparison holds only if both runtimes name the machine alike.
        const QString fullName = QString::fromUtf8(NDIrt_machine_name()) + QStringLiteral(" (Optional Ops)");
        const ndi::Source *told = t.send_get_source_name(sender);
        QVERIFY(told && told->p_ndi_name);
        QCOMPARE(QString::fromUtf8(told->p_ndi_name), fullName);
        // With a timeout of 0 the call answers at once, and nobody has connected yet.
        QCOMPARE(t.send_get_no_connections(sender, 0), 0);

        // Kept in a variable because the settings hold only a pointer into it; a temporary would
        // be gone before recv_create_v3() reads the name.
        const QByteArray name = fullName.toUtf8();
        NDIlib_recv_create_v3_t settings{};
        settings.source_to_connect_to.p_ndi_name = name.constData();
        settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
        settings.bandwidth = NDIlib_recv_bandwidth_highest;
        ndi::RecvInstance recv = t.recv_create_v3(&settings);
        QVERIFY(recv);
        // Guards run in reverse order, so the receiver is destroyed before the sender, also when a
        // check below returns early.
        const auto destroyRecv = qScopeGuard([&] { t.recv_destroy(recv); });
        // Waits for the receiver rather than answering at once.
        QCOMPARE(t.send_get_no_connections(sender, 20000), 1);

        // UYVY takes 2 bytes per pixel: 64 × 16 × 2 = 2048 bytes, in lines of 128.
        std::vector<uint8_t> pixels(64 * 16 * 2, 0x80);
        NDIlib_video_frame_v2_t frame{};
        frame.xres = 64;
        frame.yres = 16;
        frame.FourCC = NDIlib_FourCC_video_type_UYVY;
        frame.frame_rate_N = 30;
        frame.frame_rate_D = 1;
        frame.frame_format_type = NDIlib_frame_format_type_progressive;
        frame.p_data = pixels.data();
        frame.line_stride_in_bytes = 64 * 2;
        // Five frames and nobody capturing: the receiver keeps the newest two.
        for (int i = 0; i < 5; ++i)
            t.send_send_video_v2(sender, &frame);
        NDIlib_recv_performance_t total{}, dropped{};
        NDIlib_recv_queue_t queue{};
        // The comma expression reads the counters afresh on each attempt; testing `total` alone
        // would look at the same old value until the timeout.
        QTRY_VERIFY_WITH_TIMEOUT((t.recv_get_performance(recv, &total, &dropped), total.video_frames == 5), 10000);
        t.recv_get_queue(recv, &queue);
        // Five frames arrived and two are still queued, which leaves three dropped.
        QCOMPARE(dropped.video_frames, 3);
        QCOMPARE(queue.video_frames, 2);
        QCOMPARE(total.audio_frames + total.metadata_frames + queue.audio_frames + queue.metadata_frames, 0);
    }

    // Pictures cross bit-exact between the two runtimes, both ways; what the
    // loaded library cannot tell is printed as n/a.
    void probesAcrossRuntimes_data()
    {
        QTest::addColumn<Library>("library");
        // What the watcher on the library prints for its counters.
        QTest::addColumn<QString>("counted");
        // Of the sender on the library; empty: public.
        QTest::addColumn<QString>("groups");
        QTest::newRow("version 6") << OwnRuntime << QStringLiteral("\\d+") << QString();
        QTest::newRow("earlier version") << OlderRuntime << QStringLiteral("n/a") << QString();
        // This library has no send_get_source_name, so the sender's name has to be found by
        // looking, and a sender in a group is found only by looking in that group.
        QTest::newRow("earlier version, sender in a group")
            << OlderRuntime << QStringLiteral("n/a") << QStringLiteral("Regie B");
    }

    void probesAcrossRuntimes()
    {
        QFETCH(Library, library);
        QFETCH(QString, counted);
        QFETCH(QString, groups);
        // Public rows get no --groups option at all, rather than one with an empty value.
        const QStringList inGroups = groups.isEmpty() ? QStringList() : QStringList{"--groups", groups};
        const QProcessEnvironment vendor = environment(QStringLiteral("vendor"), folderWith(library));
        const QProcessEnvironment own = environment(QStringLiteral("own"), QString());

        // First direction: the linked-in runtime sends, and the library lists and watches. The
        // sender lives to the end of the function, so both children find it.
        ProbeProcess ownSender;
        const QString ownName = ownSender.startSender(QStringLiteral("Linked"), {"--size", "320x180"}, own);
        QVERIFY(!ownName.isEmpty());
        const Run list = run(ProbeProcess::program(), {"--list"}, vendor);
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(list.out.contains(QStringLiteral("source=") + ownName + QLatin1Char('\n')), qPrintable(list.out));
        const Run watch = run(ProbeProcess::program(), {"--source", ownName, "--seconds", "2", "--check"}, vendor);
        QVERIFY2(watch.exitCode == 0, qPrintable(watch.out + watch.err));
        // arg() fills both places marked %1, and the multiline option lets ^ match at the start of
        // the t=1 line in the middle of the output.
        const QRegularExpression perSecond(QStringLiteral("^t=1 .* dropped=%1 queued=%1 ").arg(counted),
                                           QRegularExpression::MultilineOption);
        QVERIFY2(perSecond.match(watch.out).hasMatch(), qPrintable(watch.out));
        // Connections made so far: the own runtime's extra, never told by a library.
        const QRegularExpression summary(
            QStringLiteral("summary .* dropped=%1 .* connections=n/a checked=(\\d+) mismatched=0 path=\\S+\n")
                .arg(counted));
        // mismatched=0 is part of the pattern, so a single differing picture means no match; the
        // captured number then shows that at least ten pictures were compared.
        const auto checked = summary.match(watch.out);
        QVERIFY2(checked.hasMatch() && checked.captured(1).toInt() >= 10, qPrintable(watch.out));

        // Told by the library, or found among the sources when it cannot tell.
        ProbeProcess vendorSender;
        const QString vendorName =
            vendorSender.startSender(QStringLiteral("Loaded"), QStringList{"--size", "320x180"} + inGroups, vendor);
        // The machine part depends on where the test runs, so only the end is compared.
        QVERIFY2(vendorName.endsWith(QLatin1String(" (Loaded)")), qPrintable(vendorName));
        const Run back =
            run(ProbeProcess::program(), QStringList{"--source", vendorName, "--seconds", "2", "--check"} + inGroups, own);
        QVERIFY2(back.exitCode == 0, qPrintable(back.out + back.err));
        const auto backChecked =
            QRegularExpression(QStringLiteral("checked=(\\d+) mismatched=0 path=\\S+\n")).match(back.out);
        QVERIFY2(backChecked.hasMatch() && backChecked.captured(1).toInt() >= 10, qPrintable(back.out));
    }

    // The application on the loaded runtime finds a source of this process's
    // runtime, routes it to an output and publishes it there, in the stored NDI
    // groups and with the stored extra addresses handed to the library.
    void applicationRoutesThroughLibrary()
    {
        ProbeProcess source;
        const QString sourceName =
            source.startSender(QStringLiteral("Route Me"), {"--size", "320x180", "--groups", "Plateau 2"},
                               environment(QStringLiteral("own"), QString()));
        QVERIFY(!sourceName.isEmpty());
        {
            // The block ends and sync() has written the values out before the application starts
            // and reads them.
            hlr::test::StoredSettings s;
            s.clear();
            s.setValue("router/0/on", true);
            s.setValue("router/0/source", sourceName);
            s.setValue("router/0/name", "Loader Out");
            // The case differs from the source's "Plateau 2" and the watcher's "PLATEAU 2", so
            // groups have to match regardless of case, and the second entry must not spoil the
            // first.
            s.setValue("ndi/groups", "plateau 2, bad!");
            s.setValue("ndi/extraAddresses", "192.0.2.7");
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
        // Declared after `app`, so the process is ended before its QProcess is destroyed, on early
        // returns too.
        const auto stop = qScopeGuard([&] {
            app.kill();
            app.waitForFinished(5000);
        });
        // From "HOST (Route Me)" this takes "HOST", which makes the expected output "HOST (Loader
        // Out)".
        const QString machine = sourceName.left(sourceName.indexOf(QLatin1String(" (")));
        const QString output = machine + QStringLiteral(" (Loader Out)");
        // The probe may wait 20 s for the output to appear and then watches for 2 s, hence a limit
        // above run()'s usual 30 s.
        const Run watch = run(ProbeProcess::program(),
                              {"--source", output, "--seconds", "2", "--check", "--timeout", "20", "--groups", "PLATEAU 2"},
                              environment(QStringLiteral("own"), QString()), 60000);
        QVERIFY2(watch.exitCode == 0, qPrintable(watch.out + watch.err));
        // Published in that group only.
        const Run publicList = run(ProbeProcess::program(), {"--list", "--timeout", "1"},
                                   environment(QStringLiteral("own"), QString()));
        QVERIFY2(!publicList.out.contains(output), qPrintable(publicList.out));
        const auto checked =
            QRegularExpression(QStringLiteral("checked=(\\d+) mismatched=0 path=\\S+\n")).match(watch.out);
        QVERIFY2(checked.hasMatch() && checked.captured(1).toInt() >= 10, qPrintable(watch.out));
        QString log;
        const QString said = QStringLiteral("runtime NDI : vendor path=") + folderWith(OwnRuntime)
                             + QStringLiteral("/libndi.so.6 version=Halvaro NDI runtime 1.0\n");
        // Reading empties the process's buffer, so each attempt appends to `log`; text that
        // arrives split over two reads is still found, and the next wait keeps what was read here.
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(app.readAllStandardError())).contains(said),
                                  qPrintable(log), 5000);
        // The library was given the addresses, and said once that it does not use them.
        const QString unused = QStringLiteral("extra addresses (p_extra_ips) are not used");
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(app.readAllStandardError())).contains(unused),
                                  qPrintable(log), 5000);
        QCOMPARE(log.count(unused), 1);
    }
};

HLR_TEST_MAIN(TestNdiLoader)
#include "tst_ndiloader.moc"
