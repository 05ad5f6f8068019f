// The health page for monitoring tools: every line of it read by a parser of
// the Prometheus text format as a scraper would, names with quotes, backslashes
// and line feeds included, and the page served at GET /metrics under the key.
#include "TestEnvironment.h"
#include "TestSender.h"

#include "app/AppController.h"
#include "control/ControlServer.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// One sample as a scraper reads it: its name, its labels decoded, its value.
struct Sample
{
    QByteArray name;
    QMap<QByteArray, QString> labels;
    // NaN and the infinities are valid in the format but are kept here as 0.
    double value = 0;
};

// Reads a page in the text exposition format; on the first fault, `error`
// says which line and why. Every family has one HELP and one TYPE line before
// its samples, and a family's samples are not split by another family.
QList<Sample> parse(const QByteArray &page, QString *error)
{
    // Metric names may contain colons, label names may not, hence two patterns.
    static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    QList<Sample> samples;
    // State of the walk through the page: the type of each family declared so far, the families
    // that had their HELP, those already left behind, and the one the current line belongs to.
    QMap<QByteArray, QByteArray> types;
    QSet<QByteArray> helped;
    QSet<QByteArray> closed;
    QByteArray current;
    const auto fail = [error](int line, const QString &why) {
        *error = QStringLiteral("ligne %1 : %2").arg(line).arg(why);
        return QList<Sample>();
    };
    if (!page.endsWith('\n'))
        return fail(0, QStringLiteral("pas de saut de ligne final"));
    // The final line feed is cut first; otherwise split() would add an empty last line, which is
    // refused further down.
    const QList<QByteArray> lines = page.chopped(1).split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        const int at = n + 1;
        if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
            // "# HELP " and "# TYPE " are both 7 bytes long, so the rest starts at the family name
            // either way.
            const QByteArray rest = line.mid(7);
            const qsizetype space = rest.indexOf(' ');
            const QByteArray name = rest.left(space);
            if (space < 0 || !metricName.match(QString::fromUtf8(name)).hasMatch())
                return fail(at, QStringLiteral("nom de famille"));
            // A new name closes the family before it. With families A, B, A in that order, A is
            // closed when B begins, and its return is the fault.
            if (name != current) {
                if (closed.contains(name))
                    return fail(at, QStringLiteral("famille reprise"));
                if (!current.isEmpty())
                    closed.insert(current);
                current = name;
            }
            if (line.startsWith("# HELP ")) {
                // The increment inside the condition steps over the escaped character, so two
                // backslashes count as one pair and the second does not start a new escape. A
                // backslash at the very end is refused too.
                const QByteArray text = rest.mid(space + 1);
                // Only \\ and \n escape sequences in a help text.
                for (qsizetype i = 0; i < text.size(); ++i)
                    if (text.at(i) == '\\' && (++i >= text.size() || (text.at(i) != '\\' && text.at(i) != 'n')))
                        return fail(at, QStringLiteral("échappement de HELP"));
                if (helped.contains(name) || types.contains(name))
                    return fail(at, QStringLiteral("HELP répété ou après TYPE"));
                helped.insert(name);
            } else {
                const QByteArray type = rest.mid(space + 1);
                // Histograms and summaries would fail here: their samples carry suffixes such as
                // _bucket, which the check of sample names against the family does not handle.
                if (type != "counter" && type != "gauge")
                    return fail(at, QStringLiteral("type ") + QString::fromUtf8(type));
                if (types.contains(name) || !helped.contains(name))
                    return fail(at, QStringLiteral("TYPE répété ou sans HELP"));
                types.insert(name, type);
            }
            continue;
        }
        // Stricter than the format, where blank lines and free comments are allowed: this page
        // should hold neither, and a stray one points to a badly escaped text.
        if (line.isEmpty() || line.startsWith('#'))
            return fail(at, QStringLiteral("ligne vide ou commentaire"));
        Sample sample;
        qsizetype i = 0;
        while (i < line.size() && line.at(i) != '{' && line.at(i) != ' ')
            ++i;
        sample.name = line.left(i);
        // Being the current family is not enough: a HELP line alone opens a family, so its TYPE
        // must have been read as well.
        if (sample.name != current || !types.contains(sample.name))
            return fail(at, QStringLiteral("échantillon hors de sa famille"));
        if (i < line.size() && line.at(i) == '{') {
            ++i;
            // At each turn i stands on the first byte of a label name. A comma right before the
            // closing brace passes, as the format allows.
            while (i < line.size() && line.at(i) != '}') {
                const qsizetype eq = line.indexOf("=\"", i);
                if (eq < 0)
                    return fail(at, QStringLiteral("étiquette"));
                const QByteArray label = line.mid(i, eq - i);
                // Whatever stands before the equals sign is taken as the name, so stray blanks or
                // a doubled comma end up in it and fail the pattern.
                if (!labelName.match(QString::fromUtf8(label)).hasMatch() || sample.labels.contains(label))
                    return fail(at, QStringLiteral("nom d'étiquette"));
                QByteArray value;
                // Starts 2 bytes on, past the equals sign and the opening quote, and ends at the
                // first quote that is not escaped. Bytes are collected raw and decoded as UTF-8
                // only once complete, so a character of several bytes is not cut.
                for (i = eq + 2; i < line.size() && line.at(i) != '"'; ++i) {
                    if (line.at(i) != '\\') {
                        value += line.at(i);
                        continue;
                    }
                    // i moves to the escaped character here, and the loop's own step then passes
                    // it, so an escaped quote does not end the value.
                    if (++i >= line.size())
                        return fail(at, QStringLiteral("échappement coupé"));
                    const char c = line.at(i);
                    if (c == 'n')
                        value += '\n';
                    else if (c == '\\' || c == '"')
                        value += c;
                    else
                        return fail(at, QStringLiteral("échappement inconnu"));
                }
                if (i >= line.size())
                    return fail(at, QStringLiteral("valeur d'étiquette non fermée"));
                sample.labels.insert(label, QString::fromUtf8(value));
                // Steps over the closing quote; after it only a comma or the closing brace may
                // come.
                ++i;
                if (i < line.size() && line.at(i) == ',')
                    ++i;
                else if (i >= line.size() || line.at(i) != '}')
                    return fail(at, QStringLiteral("séparateur d'étiquettes"));
            }
            if (i >= line.size())
                return fail(at, QStringLiteral("étiquettes non fermées"));
            ++i;
        }
        if (i >= line.size() || line.at(i) != ' ')
            return fail(at, QStringLiteral("espace avant la valeur"));
        const QByteArray value = line.mid(i + 1);
        bool ok = value == "NaN" || value == "+Inf" || value == "-Inf";
        sample.value = ok ? 0 : value.toDouble(&ok);
        if (!ok || value.contains(' '))
            return fail(at, QStringLiteral("valeur ") + QString::fromUtf8(value));
        if (types.value(sample.name) == "counter" && sample.value < 0)
            return fail(at, QStringLiteral("compteur négatif"));
        samples.append(sample);
    }
    return samples;
}

// The samples of `name` whose labels include all of `labels`.
QList<Sample> find(const QList<Sample> &samples, const QByteArray &name, const QMap<QByteArray, QString> &labels = {})
{
    QList<Sample> found;
    for (const Sample &s : samples) {
        if (s.name != name)
            continue;
        bool all = true;
        // A missing label reads as an empty string, so asking for an empty label also finds
        // samples without it.
        for (auto it = labels.cbegin(); it != labels.cend(); ++it)
            all = all && s.labels.value(it.key()) == it.value();
        if (all)
            found.append(s);
    }
    return found;
}

// One GET; the whole answer, head and body. The server runs on this thread:
// the event loop turns while the answer comes.
QByteArray get(quint16 port, const QByteArray &head)
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::connected, &client, [&] {
        // head goes from the path to the last extra header, without its line end: a caller adds a
        // header by appending a line break and the header. The blank line that ends the request is
        // added here.
        client.write("GET " + head + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer waited;
    waited.start();
    // The request asks the server to close the connection, and that close marks the end of the
    // answer. After 10 s whatever has arrived is returned, possibly nothing, and the caller's
    // checks fail on it.
    while (client.state() != QAbstractSocket::UnconnectedState && waited.elapsed() < 10000)
        QTest::qWait(10);
    return received + client.readAll();
}

// Holds the three characters a label value must escape: quote, backslash and line feed. Left raw,
// the line feed would split the sample and leave a second line starting with READY.
const QString kHostile = QStringLiteral("SALLE \"B\" (Cam\\1\nREADY 2)");

} // namespace

// One AppController serves all the slots, which Qt Test runs in the order they are declared.
// everyLineReads counts on that: it expects two sources and output 2 off, before
// countsWhatIsReceived adds a source and turns that output on.
class TestMetrics : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> m_app;

    QByteArray page() const
    {
        // Gets the page through the command itself, without HTTP; servedUnderTheKey covers the way
        // over the network.
        const QVariantMap reply = m_app->control()->execute(QStringLiteral("metrics"), {});
        return reply.value(QStringLiteral("document")).toByteArray();
    }

private slots:
    void initTestCase()
    {
        hlr::test::StoredSettings().clear();
        m_app = std::make_unique<AppController>();
        RouterEngine *router = m_app->router();
        router->setDiscovered({kHostile, QStringLiteral("SALLE (Mire)")});
        // The name contains quotes and a backslash, so the output labels are tested for escaping
        // as well as the source labels.
        router->outputAt(0)->setName(QStringLiteral("Sortie \"1\"\\ A"));
        router->outputAt(0)->setEnabled(true);
    }
    void cleanupTestCase() { m_app.reset(); }

    void everyLineReads()
    {
        const QByteArray text = page();
        QString error;
        const QList<Sample> samples = parse(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + QString::fromUtf8(text)));
        QVERIFY(!samples.isEmpty());

        // A hostile source name: one line per sample, and read back whole.
        // (No raw string here: moc misreads one, and the slots after it were never registered.)
        QVERIFY2(text.contains("source=\"SALLE \\\"B\\\" (Cam\\\\1\\nREADY 2)\""), text.constData());
        // The label is compared after decoding, so this finds the source only if escaping and
        // parsing give back the name exactly.
        QCOMPARE(find(samples, "halvaro_input_connected", {{"source", kHostile}}).size(), 1);
        QCOMPARE(find(samples, "halvaro_input_frames_received_total", {{"source", kHostile}}).value(0).value, 0.0);
        QCOMPARE(find(samples, "halvaro_input_connected").size(), 2);

        // Each tile of the wall: its reception and one alarm gauge per kind, none raised.
        const int tiles = int(m_app->tiles().size());
        // Without a tile the counts below would all compare 0 with 0 and prove nothing.
        QVERIFY(tiles > 0);
        QCOMPARE(find(samples, "halvaro_tile_connected").size(), tiles);
        // Counted both ways, every kind for one tile and one kind for every tile, so a missing row
        // or column shows.
        QCOMPARE(find(samples, "halvaro_tile_alarm", {{"tile", QStringLiteral("1")}}).size(), TileAlarms::KindCount);
        QCOMPARE(find(samples, "halvaro_tile_alarm", {{"kind", QStringLiteral("lost")}}).size(), tiles);
        for (const Sample &s : find(samples, "halvaro_tile_alarm"))
            QCOMPARE(s.value, 0.0);

        // The outputs as the router has them.
        const QMap<QByteArray, QString> first{{"output", QStringLiteral("1")},
                                              {"name", QStringLiteral("Sortie \"1\"\\ A")}};
        QCOMPARE(find(samples, "halvaro_output_enabled", first).value(0).value, 1.0);
        QCOMPARE(find(samples, "halvaro_output_enabled", {{"output", QStringLiteral("2")}}).value(0).value, 0.0);
        QCOMPARE(find(samples, "halvaro_output_live", first).size(), 1);
        QCOMPARE(find(samples, "halvaro_output_fallback", first).size(), 1);
        QCOMPARE(find(samples, "halvaro_output_receivers", first).value(0).value, 0.0);
        QCOMPARE(find(samples, "halvaro_output_enabled").size(), m_app->router()->outputCount());

        // The process.
        QVERIFY(find(samples, "halvaro_uptime_seconds").value(0).value > 0);
        QCOMPARE(find(samples, "halvaro_ndi_runtime_info", {{"runtime", QStringLiteral("own")}}).value(0).value, 1.0);
        // These values depend on the machine and the moment, so only a low floor is checked.
        QVERIFY(find(samples, "halvaro_resident_memory_bytes").value(0).value > 1e6);
        QVERIFY(find(samples, "halvaro_threads").value(0).value >= 2);
    }

    // A source routed to an output and received from it: what the runtime
    // counts reaches the page, and so does the receiver on the output.
    void countsWhatIsReceived()
    {
        hlr::test::TestSender source(QStringLiteral("Mire Métriques"));
        QVERIFY(source.isValid());
        source.repeatUyvy(320, 180, 120, 40);
        RouterEngine *router = m_app->router();
        router->setDiscovered({kHostile, QStringLiteral("SALLE (Mire)"), source.name()});
        // Position 1 is the output labelled "2" on the page.
        RouterOutput *output = router->outputAt(1);
        output->setSource(source.name());
        output->setEnabled(true);
        NdiReceiver viewer;
        // The receiver looks for the output under its full NDI name, machine name first and the
        // output's name in brackets.
        viewer.start(QString::fromStdString(ndi::machineName()) + QStringLiteral(" (") + output->name()
                         + QLatin1Char(')'),
                     false);
        // Both labels must match, so the samples are found only while output 2 reports this
        // source.
        const QMap<QByteArray, QString> second{{"output", QStringLiteral("2")}, {"source", source.name()}};
        // Fetches and parses a new page at each call, as the waits below need. -1 means no such
        // sample and -2 a page that does not parse; neither passes any check below, and a failed
        // comparison shows which it was.
        const auto value = [this, &second](const QByteArray &name) {
            QString error;
            const QList<Sample> samples = parse(page(), &error);
            return error.isEmpty() ? find(samples, name, second).value(0, {{}, {}, -1}).value : -2.0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(value("halvaro_output_connected"), 1.0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(value("halvaro_output_frames_received_total") >= 10, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(value("halvaro_output_frame_rate") > 5, 10000);
        // The own runtime tells the bytes: over TCP (this test's setting), at least the pictures' own.
        QVERIFY(value("halvaro_output_received_bytes_total") >= 10 * 320 * 180 * 2);
        QTRY_COMPARE_WITH_TIMEOUT(value("halvaro_output_receivers"), 1.0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(value("halvaro_output_live"), 1.0, 10000);
        QCOMPARE(value("halvaro_output_fallback"), 0.0);
        // The controller outlives this slot, so the output is turned off again before the next one
        // runs. The viewer stops first, then the output, and the source last.
        viewer.stop();
        output->setEnabled(false);
        source.stopRepeating();
    }

    void servedUnderTheKey()
    {
        ControlServer *control = m_app->control();
        // Set before the server is enabled, so that the test does not depend on a fixed port being
        // free. The real number is known only afterwards, from httpBoundPort(), where 0 means it
        // is not listening.
        control->useSystemChosenPorts(true);
        control->setHttpKey(QStringLiteral("s3cret"));
        control->setHttpEnabled(true);
        const quint16 port = control->httpBoundPort();
        QVERIFY2(port != 0, qPrintable(control->httpStatus()));

        QVERIFY(get(port, "/metrics HTTP/1.1").startsWith("HTTP/1.1 401 "));
        QVERIFY(get(port, "/metrics HTTP/1.1\r\nAuthorization: Bearer wrong").startsWith("HTTP/1.1 401 "));
        // The key is accepted as a bearer header or in the query, and the page answers under two
        // paths. Each form must give the same headers and a complete page.
        for (const QByteArray &head :
             {QByteArray("/metrics HTTP/1.1\r\nAuthorization: Bearer s3cret"),
              QByteArray("/metrics?key=s3cret HTTP/1.1"), QByteArray("/api/metrics?key=s3cret HTTP/1.1")}) {
            const QByteArray answer = get(port, head);
            QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(200).constData());
            QVERIFY(answer.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
            QVERIFY(answer.contains("\r\nCache-Control: no-store\r\n"));
            QString error;
            // The body starts 4 bytes after the start of the blank line that ends the head. It is
            // parsed as it came, so a chunked answer would fail on its size lines.
            const QList<Sample> samples = parse(answer.mid(answer.indexOf("\r\n\r\n") + 4), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(find(samples, "halvaro_output_enabled").size(), m_app->router()->outputCount());
        }
        control->setHttpEnabled(false);
        control->setHttpKey(QString());
    }
};

HLR_TEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
