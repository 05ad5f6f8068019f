// Which of several records of one source name is listed, how an address is
// asked whether it is that source, and when a source reads unreachable.
#include "TestEnvironment.h"

#include "Discovery.h"
#include "HandshakeProber.h"
#include "ProbeProcess.h"
#include "Reachability.h"
#include "RuntimeHelpers.h"
#include "SourceChoice.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace ndirt;

namespace {

// "listed name|sender name|host|verdict": verdict "answers", "fails", "?" or
// "host" (a record of this host, trusted); the sender name may be empty.
struct Found
{
    std::vector<SourceRecord> records;
    // Number of leading entries in records that came from "host" rows; choose() receives it beside
    // the records to tell this host's own from the rest.
    size_t trusted = 0;
    // Canned verdicts keyed by host, so two rows with one host would share the later verdict.
    // "host" rows get no entry here.
    std::map<std::string, Reach> verdicts;
};

// Turns rows of the table into the arguments of SourceChoice::choose(). The four fields are read
// by position without a length check, so a row needs all three bars even when its sender name is
// empty.
Found parseFound(const QStringList &rows)
{
    Found found;
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        SourceRecord r;
        r.name = f[0].toStdString();
        r.helloName = f[1].toStdString();
        r.host = f[2].toStdString();
        r.port = 5960;
        if (f[3] == QLatin1String("host")) {
            // Inserting at the old count and then raising it keeps the trusted records a prefix,
            // in row order, wherever they stand in the table. In "this host's sender wins unasked"
            // the second row lands at index 0, the network record moves to index 1, and trusted
            // becomes 1.
            found.records.insert(found.records.begin() + std::ptrdiff_t(found.trusted++), r);
            continue;
        }
        // Any word other than the two tested here, "?" included, reads as Unknown.
        found.verdicts[r.host] = f[3] == QLatin1String("answers") ? Reach::Answers
                                 : f[3] == QLatin1String("fails") ? Reach::Fails
                                                                  : Reach::Unknown;
        found.records.push_back(r);
    }
    return found;
}

// A port of loopback that nothing listens on.
uint16_t closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero, so bind() lets the kernel pick a free one and getsockname() reads it
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    ::close(fd);
    // listen() was never called on this socket and it is closed by now, so only the number is
    // left.
    return ntohs(addr.sin_port);
}

// A loopback listener that accepts and then says `words` (nothing: silence) and waits.
class Listener
{
public:
    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns, even if accept() has not been reached yet. One connection is
    // accepted in the listener's life.
    explicit Listener(QByteArray words)
        : m_words(std::move(words))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t length = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            const int peer = ::accept(m_fd, nullptr, nullptr);
            // A failed accept() ends the thread; this is how the destructor's shutdown() releases
            // a listener that nobody connected to.
            if (peer < 0)
                return;
            if (!m_words.isEmpty())
                (void)::send(peer, m_words.constData(), size_t(m_words.size()), MSG_NOSIGNAL);
            char sink[256];
            // What the peer sends is read and dropped until it closes or the connection fails.
            // Keeping the connection open matters for the silent case: the peer sees no end of
            // stream and has to give up by its own deadline.
            while (::recv(peer, sink, sizeof sink, 0) > 0) {
            }
            ::close(peer);
        });
    }
    // The order is shutdown, join, close: shutdown wakes a waiting accept(), and the descriptor is
    // closed only once the thread can no longer use it. If a peer is connected, join() lasts until
    // that connection ends.
    ~Listener()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }

private:
    QByteArray m_words;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Polls every 20 ms until the prober has settled on an answer. It asks once even with a time-out
// of 0, and returns Unknown if time runs out, which matches neither verdict a test expects.
Reach verdictWithin(HandshakeProber &prober, const SourceRecord &record, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    Reach reach = prober.verdict(record);
    while (reach == Reach::Unknown && timer.elapsed() < timeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reach = prober.verdict(record);
    }
    return reach;
}

// Waits for the finder's reading to equal the wanted one, in either direction, and returns at the
// first match. Because the comparison is <=, a time-out of 0 makes a single check of the present
// state.
bool unreachableWithin(NDIlib_find_instance_t finder, const QByteArray &name, bool wanted, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= timeoutMs) {
        NDIlib_find_get_current_sources(finder, nullptr);
        if (NDIrt_find_source_unreachable(finder, name.constData()) == wanted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

// The tests go from the pure to the real: the choice runs on canned verdicts, the reachability
// table on made-up times, the prober against sockets on loopback, and the last one against a
// separate process that is stopped and continued by signals.
class TestNdiReach : public QObject
{
    Q_OBJECT

private slots:
    // The "asked" column pins down how little is asked: hosts are questioned in order, and only as
    // far as the choice needs it. A winner is listed under its sender name, so "A (S) #2" comes
    // out as "A (S)".
    void choice_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("listed"); // "name|host|sender name"
        QTest::addColumn<QStringList>("undecided");
        QTest::addColumn<QStringList>("asked"); // hosts whose verdict was asked for
        // clang-format off
        QTest::newRow("a copy that fails leaves the name to the renamed source")
            << QStringList{"A (S)|A (S)|10.0.0.3|fails", "A (S) #2|A (S)|10.0.0.1|answers"}
            << QStringList{"A (S)|10.0.0.1|A (S)"} << QStringList{} << QStringList{"10.0.0.3", "10.0.0.1"};
        // The unknown record is preferred to the failed one, but its name is reported as undecided
        // because the verdict may still change.
        QTest::newRow("one not yet asked wins over one that fails, and waits")
            << QStringList{"A (S)|A (S)|10.0.0.3|fails", "A (S) #2|A (S)|10.0.0.1|?"}
            << QStringList{"A (S)|10.0.0.1|A (S)"} << QStringList{"A (S)"} << QStringList{"10.0.0.3", "10.0.0.1"};
        QTest::newRow("the first that answers")
            << QStringList{"A (S)|A (S)|10.0.0.3|answers", "A (S) #2|A (S)|10.0.0.1|answers"}
            << QStringList{"A (S)|10.0.0.3|A (S)"} << QStringList{} << QStringList{"10.0.0.3"};
        QTest::newRow("none answers: the first")
            << QStringList{"A (S)|A (S)|10.0.0.3|fails", "A (S) #2|A (S)|10.0.0.1|fails"}
            << QStringList{"A (S)|10.0.0.3|A (S)"} << QStringList{} << QStringList{"10.0.0.3", "10.0.0.1"};
        QTest::newRow("this host's sender wins unasked")
            << QStringList{"A (S)|A (S)|10.0.0.3|answers", "A (S)||127.0.0.1|host"}
            << QStringList{"A (S)|127.0.0.1|"} << QStringList{} << QStringList{};
        // With no rival there is nothing to decide: the record keeps its "#2" and is listed
        // although its verdict would be a failure.
        QTest::newRow("one record is not asked about")
            << QStringList{"B (T) #2|B (T)|10.0.0.3|fails"}
            << QStringList{"B (T) #2|10.0.0.3|B (T)"} << QStringList{} << QStringList{};
        // Both records are listed as "A (S)", but only the second has that sender name. It wins
        // without a question to either host, and the name is not left undecided.
        QTest::newRow("a name borrowed by another sender's record stays its own")
            << QStringList{"A (S)|Z (Z)|10.0.0.3|fails", "A (S)|A (S)|10.0.0.1|?"}
            << QStringList{"A (S)|10.0.0.1|A (S)"} << QStringList{} << QStringList{};
        // clang-format on
    }

    void choice()
    {
        QFETCH(QStringList, found);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, undecided);
        QFETCH(QStringList, asked);
        Found f = parseFound(found);
        QStringList askedHosts;
        std::vector<std::string> waiting;
        const auto out = SourceChoice::choose(
            f.records, f.trusted,
            [&](const SourceRecord &r) {
                askedHosts << QString::fromStdString(r.host);
                // at() throws for a host without a verdict, so asking about a trusted record would
                // fail the test instead of passing unnoticed.
                return f.verdicts.at(r.host);
            },
            &waiting);
        QStringList got;
        for (const auto &r : out)
            got << QString::fromStdString(r.name + '|' + r.host + '|' + r.helloName);
        QCOMPARE(got, listed);
        QStringList waits;
        for (const auto &name : waiting)
            waits << QString::fromStdString(name);
        QCOMPARE(waits, undecided);
        QCOMPARE(askedHosts, asked);
    }

    // Five seconds must lie between the first and the latest refusal of a run. A single refusal is
    // not enough, even when the table is read six seconds later.
    void reachability_data()
    {
        QTest::addColumn<QStringList>("reports"); // "ms:ok" or "ms:fail"
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("unreachable");
        // clang-format off
        QTest::newRow("one refusal") << QStringList{"0:fail"} << 6000 << false;
        QTest::newRow("refused for five seconds") << QStringList{"0:fail", "2500:fail", "5000:fail"} << 5000 << true;
        QTest::newRow("refused for four seconds") << QStringList{"0:fail", "4000:fail"} << 4000 << false;
        QTest::newRow("answers again") << QStringList{"0:fail", "5000:fail", "5500:ok"} << 5500 << false;
        // The success at 5500 cuts the run: from 6000 to 9000 is only 3000 ms, although the very
        // first refusal is 9000 ms old.
        QTest::newRow("a new run of refusals starts afresh")
            << QStringList{"0:fail", "5000:fail", "5500:ok", "6000:fail", "9000:fail"} << 9000 << false;
        // The table is read at 36000 ms, 31 seconds after the last report.
        QTest::newRow("forgotten once nobody tries")
            << QStringList{"0:fail", "5000:fail"} << 5000 + 31000 << false;
        // clang-format on
    }

    void reachability()
    {
        QFETCH(QStringList, reports);
        QFETCH(int, at);
        QFETCH(bool, unreachable);
        Reachability reach;
        // Read once; reports and readings are offsets from it, so the test covers many seconds
        // without sleeping.
        const auto t0 = Reachability::Clock::now();
        for (const QString &r : reports) {
            const QStringList f = r.split(QLatin1Char(':'));
            reach.report("10.0.0.1:9 A (S)", f[1] == QLatin1String("ok"), t0 + std::chrono::milliseconds(f[0].toInt()));
        }
        QCOMPARE(reach.status("10.0.0.1:9 A (S)", t0 + std::chrono::milliseconds(at)).unreachable, unreachable);
        // The key holds the address as well as the name, so failures at one address must not count
        // against the same name at another.
        QVERIFY(!reach.status("10.0.0.2:9 A (S)", t0 + std::chrono::milliseconds(at)).failing);
    }

    void probe_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("answers");
        // clang-format off
        QTest::newRow("the source") << "source" << true;
        QTest::newRow("another source's address") << "other name" << false;
        QTest::newRow("nothing listening") << "closed" << false;
        QTest::newRow("a listener that says nothing") << "silent" << false;
        QTest::newRow("a listener that speaks another protocol") << "other protocol" << false;
        // clang-format on
    }

    // Asks a peer on loopback whether it is the source, within the deadline,
    // and tells the reachability table; the source counts no receiver for it.
    void probe()
    {
        QFETCH(QString, peer);
        QFETCH(bool, answers);
        NDIlib_send_create_t settings{"Sondée", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        const std::string fullName = NDIrt_send_get_name(sender);
        const auto published = Discovery::instance().resolve(fullName);
        QVERIFY(published);
        // A copy, so the cases below can change the name or the port while the sender stays
        // published as it was. "other name" keeps the real address and port, and only the name
        // asked for is wrong.
        SourceRecord record = *published;
        // Declared before the prober, so it is destroyed after it.
        std::unique_ptr<Listener> listener;
        if (peer == QLatin1String("other name"))
            record.name = fullName + " #2", record.helloName = "AILLEURS (Sondée)";
        else if (peer == QLatin1String("closed"))
            record.port = closedPort();
        else if (peer == QLatin1String("silent"))
            listener = std::make_unique<Listener>(QByteArray());
        else if (peer == QLatin1String("other protocol"))
            listener = std::make_unique<Listener>("HTTP/1.1 400 Bad Request\r\n\r\n");
        if (listener)
            record.port = listener->port();

        Reachability reach;
        HandshakeProber prober(reach);
        QElapsedTimer timer;
        timer.start();
        const Reach verdict = verdictWithin(prober, record, 5000);
        QCOMPARE(verdict, answers ? Reach::Answers : Reach::Fails);
        // The silent listener never ends the exchange, so only the prober's own deadline can. The
        // extra second is slack for polling and a slow machine.
        QVERIFY2(timer.elapsed() < HandshakeProber::kDeadlineMs + 1000, qPrintable(QString::number(timer.elapsed())));
        // One failed probe is enough for "failing"; "unreachable" needs a longer run of failures.
        QCOMPARE(reach.status(record.reachKey()).failing, !answers);
        QCOMPARE(NDIrt_send_get_no_connections(sender), 0);
        NDIlib_send_destroy(sender);
    }

    // A source whose process stops answering (stopped: the kernel still
    // accepts its connections) reads unreachable once a receiver has tried it
    // for a while, and reads so no more once it answers again.
    void stoppedSourceReadsUnreachable()
    {
        ProbeProcess source;
        const QString name = source.startSender(QStringLiteral("Figée"));
        QVERIFY(!name.isEmpty());
        const QByteArray full = name.toUtf8();
        NDIlib_find_create_t findSettings{true, nullptr, nullptr};
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(&findSettings);
        QVERIFY(rt::msUntil(finder, [&](const QStringList &names) { return names.contains(name); }, 10000) >= 0);
        NDIlib_recv_instance_t recv = rt::makeReceiver(full);
        QVERIFY(rt::waitConnected(recv, 10000));
        // A single check that the source reads reachable before it is stopped, so the later mark
        // can only come from the stop.
        QVERIFY(unreachableWithin(finder, full, false, 0));

        QCOMPARE(::kill(pid_t(source.pid()), SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        // Silent for the receiver's silence time-out, then unreachable from when it was last heard.
        const bool marked = unreachableWithin(finder, full, true, 30000);
        // The time is taken and the process continued before the result is checked: QVERIFY2
        // returns on failure, which would leave the source stopped.
        const qint64 markedAfter = timer.elapsed();
        ::kill(pid_t(source.pid()), SIGCONT);
        QVERIFY2(marked, "never read unreachable");
        qInfo("unreachable %lld ms after the source stopped", markedAfter);
        // Looks once, without waiting: being unreachable must not have removed the source from the
        // list.
        QVERIFY(rt::msUntil(finder, [&](const QStringList &names) { return names.contains(name); }, 0) >= 0);

        QVERIFY(rt::waitConnected(recv, 20000));
        QVERIFY(unreachableWithin(finder, full, false, 5000));
        NDIlib_recv_destroy(recv);
        NDIlib_find_destroy(finder);
    }
};

HLR_TEST_MAIN(TestNdiReach)
#include "tst_ndireach.moc"
