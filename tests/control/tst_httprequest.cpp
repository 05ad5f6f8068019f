/*
 * Checks how raw HTTP request bytes are turned into a method, target, decoded path, parameters and
 * host names, and which requests count as invalid, foreign or allowed. Apart from json(), the
 * tests come in pairs: a function ending in _data fills a table, and Qt Test then runs its partner
 * once per row. Most partners parse the row's bytes into an HttpRequest and compare what its
 * accessors return, while allowedHost() and headLength() call static functions without parsing a
 * request. The class has no fields, so no test depends on another or on their order. json() checks
 * the exact bytes of a serialized reply.
 */
#include "TestEnvironment.h"

#include "control/HttpRequest.h"
#include "control/HttpWire.h"

// Qt Test finds the private slots through the meta-object and pairs them by name, so renaming a
// test means renaming its _data function as well. Otherwise the test runs without its rows.
class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void requestLine_data()
    {
        // Values in a row must follow the order and types of these columns. A plain literal fits a
        // QString column because Qt Test converts it, but a QByteArray column needs the explicit
        // constructor.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("params"); // key=value;… in key order

        // clang-format off
        QTest::newRow("plain") << QByteArray("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n") << true
                               << QByteArray("GET") << QByteArray("/api/state") << "/api/state" << "";
        // A request line need not be finished: the target may end at the end of the bytes, with
        // neither a version nor a line end after it.
        QTest::newRow("no line end") << QByteArray("POST /api/clear") << true << QByteArray("POST")
                                     << QByteArray("/api/clear") << "/api/clear" << "";
        QTest::newRow("method alone") << QByteArray("GET") << false << QByteArray() << QByteArray() << "" << "";
        // The request line stops at CR LF, so the path on the second line must not be taken as the
        // target of a bare GET.
        QTest::newRow("method alone with CR LF") << QByteArray("GET\r\n/api/state x\r\n") << false << QByteArray()
                                                 << QByteArray() << "" << "";
        QTest::newRow("nothing") << QByteArray() << false << QByteArray() << QByteArray() << "" << "";
        // Fields are cut at single spaces, not at runs of them. The second space ends an empty
        // target, and the request still counts as valid with an empty path.
        QTest::newRow("two spaces give an empty target")
            << QByteArray("GET  /api/state HTTP/1.1") << true << QByteArray("GET") << QByteArray() << "" << "";
        // Only the decoded parameter turns the plus into a space. target() keeps the bytes as they
        // were sent, so "Cam+1" is expected there and "Cam 1" in the parameters.
        QTest::newRow("plus is a space")
            << QByteArray("GET /api/route?out=1&source=Cam+1 HTTP/1.1") << true << QByteArray("GET")
            << QByteArray("/api/route?out=1&source=Cam+1") << "/api/route" << "out=1;source=Cam 1";
        // The plus must be replaced before percent decoding. In the other order %2B would become a
        // plus and then a space, giving "A B" in place of "A+B".
        QTest::newRow("encoded plus stays")
            << QByteArray("GET /api/route?source=A%2BB HTTP/1.1") << true << QByteArray("GET")
            << QByteArray("/api/route?source=A%2BB") << "/api/route" << "source=A+B";
        QTest::newRow("encoded path") << QByteArray("GET /api/%73tate HTTP/1.1") << true << QByteArray("GET")
                                      << QByteArray("/api/%73tate") << "/api/state" << "";
        QTest::newRow("last value of a repeated key")
            << QByteArray("GET /api/scene?name=A&name=B HTTP/1.1") << true << QByteArray("GET")
            << QByteArray("/api/scene?name=A&name=B") << "/api/scene" << "name=B";
        // The query has to be split at & and = before decoding, or %26 and %3D would cut the value
        // "R&D=" apart. The two bytes %C3%A9 decode together to one é. Out comes last in the query
        // but first in the expected text, which is in key order, and it keeps its capital letter.
        QTest::newRow("encoded separators and UTF-8")
            << QByteArray("GET /api/route?source=R%26D%3D%C3%A9&Out=2 HTTP/1.1") << true << QByteArray("GET")
            << QByteArray("/api/route?source=R%26D%3D%C3%A9&Out=2") << "/api/route" << "Out=2;source=R&D=é";
        // A key without an equals sign is still present, with an empty value, so it can be told
        // apart from a key that was not sent.
        QTest::newRow("key without value") << QByteArray("GET /api/view?source HTTP/1.1") << true
                                           << QByteArray("GET") << QByteArray("/api/view?source") << "/api/view"
                                           << "source=";
        // "zz" is not a pair of hex digits, so the percent sign stays as literal text and the
        // request remains valid.
        QTest::newRow("bad escape kept") << QByteArray("GET /api/route?source=100%zz HTTP/1.1") << true
                                         << QByteArray("GET") << QByteArray("/api/route?source=100%zz")
                                         << "/api/route" << "source=100%zz";
        // clang-format on
    }
    void requestLine()
    {
        // QFETCH looks a column up by the variable's name and checks its type, so these
        // declarations must match the addColumn calls exactly.
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, path);
        QFETCH(QString, params);
        const HttpRequest request = HttpRequest::parse(bytes);
        QCOMPARE(request.isValid(), valid);
        QCOMPARE(request.method(), method);
        QCOMPARE(request.target(), target);
        QCOMPARE(request.path(), path);
        // Flattening the parameters into one string compares keys, values, order and count at
        // once. A surplus or missing parameter changes the joined text.
        QStringList pairs;
        const auto parameters = request.parameters();
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            pairs.append(it.key() + QLatin1Char('=') + it.value());
        QCOMPARE(pairs.join(QLatin1Char(';')), params);
    }

    void hosts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("hosts");
        // clang-format off
        QTest::newRow("none") << QByteArray("GET / HTTP/1.1\r\nAccept: */*\r\n\r\n") << QStringList{};
        // Names come back in lower case and without the port, ready to be compared with a list of
        // host names.
        QTest::newRow("name and port") << QByteArray("GET / HTTP/1.1\r\nHost: Example.COM:8081\r\n\r\n")
                                       << QStringList{"example.com"};
        // The colons inside the brackets belong to the address. Cutting at the first colon would
        // leave "[" instead of "::1".
        QTest::newRow("IPv6 literal") << QByteArray("GET / HTTP/1.1\r\nhost: [::1]:8081\r\n\r\n")
                                      << QStringList{"::1"};
        QTest::newRow("final dot, no space") << QByteArray("GET / HTTP/1.1\r\nHOST:localhost.\r\n")
                                             << QStringList{"localhost"};
        // Repeated Host headers are all reported, in the order sent, so a caller can check every
        // one instead of trusting the first or the last.
        QTest::newRow("two headers") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\nHost: b\r\n\r\n")
                                     << QStringList{"a", "b"};
        QTest::newRow("bare LF lines") << QByteArray("GET / HTTP/1.1\nHost: evil.example\n\n")
                                       << QStringList{"evil.example"};
        // A Host line without its line end is still reported with what has arrived, here
        // "evil.ex", rather than being dropped as if no host had been given.
        QTest::newRow("cut in the middle") << QByteArray("GET / HTTP/1.1\r\nHost: evil.ex")
                                           << QStringList{"evil.ex"};
        // An empty Host header gives a list with one empty name, which differs from the empty list
        // for a request without the header. allowedHost() expects that empty name to be refused.
        QTest::newRow("empty value") << QByteArray("GET / HTTP/1.1\r\nHost:\r\n\r\n") << QStringList{""};
        // The blank line ends the head, so text in the body that looks like a header must not be
        // read as one.
        QTest::newRow("body is not the head") << QByteArray("POST / HTTP/1.1\r\n\r\nHost: evil\r\n")
                                              << QStringList{};
        QTest::newRow("not a Host header") << QByteArray("GET / HTTP/1.1\r\nX-Host: a\r\nHostname: b\r\n")
                                           << QStringList{};
        // clang-format on
    }
    void hosts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, hosts);
        QCOMPARE(HttpRequest::parse(bytes).hosts(), hosts);
    }

    // A header line that is not a field name, a colon and a value makes the
    // whole request invalid: read another way by a proxy in front, "Host : x"
    // would otherwise slip past the host check.
    void headerLines_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("valid");
        // clang-format off
        QTest::newRow("well formed") << QByteArray("Host: 127.0.0.1\r\nX-A:1\r\n") << true;
        QTest::newRow("empty value") << QByteArray("Accept:\r\n") << true;
        // These punctuation marks are permitted in an HTTP field name, so a stricter check limited
        // to letters, digits and hyphens would reject well-formed requests.
        QTest::newRow("token characters") << QByteArray("X-a.b_c!#$%&'*+^`|~: 1\r\n") << true;
        QTest::newRow("space before the colon") << QByteArray("Host : evil.example\r\n") << false;
        QTest::newRow("tab before the colon") << QByteArray("Host\t: evil.example\r\n") << false;
        QTest::newRow("space inside the name") << QByteArray("X Host: a\r\n") << false;
        QTest::newRow("leading space") << QByteArray(" Host: evil.example\r\n") << false;
        // The second line starts with a tab and so has no field name. It is refused rather than
        // joined to the Host value above it.
        QTest::newRow("folded line") << QByteArray("Host: 127.0.0.1\r\n\tevil.example\r\n") << false;
        QTest::newRow("no colon") << QByteArray("Host evil.example\r\n") << false;
        QTest::newRow("empty name") << QByteArray(": x\r\n") << false;
        QTest::newRow("separator in the name") << QByteArray("Ho(st): x\r\n") << false;
        // The length 10 is needed because the constructor would otherwise stop at the NUL and the
        // row would hold only "Ho". It counts the NUL, CR and LF as one byte each.
        QTest::newRow("NUL in the name") << QByteArray("Ho\0st: x\r\n", 10) << false;
        QTest::newRow("bare LF lines") << QByteArray("Host : evil.example\n") << false;
        // clang-format on
    }
    void headerLines()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, valid);
        // Each row ends its own last header line, so the CR LF added here forms the blank line
        // that closes the head.
        QCOMPARE(HttpRequest::parse("GET /api/clear HTTP/1.1\r\n" + headers + "\r\n").isValid(), valid);
    }

    void allowedHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        const QStringList names{"localhost", "studio-pc", "regie.example."};
        // clang-format off
        QTest::newRow("IPv4 literal") << "192.168.1.20" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("IPv6 literal") << "fe80::1" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("own name, other case") << "Studio-PC" << true;
        QTest::newRow("listed alias without its dot") << "regie.example" << true;
        QTest::newRow("foreign name") << "attacker.example" << false;
        // The whole name has to match. A comparison of endings would let this row and the
        // subdomain below through.
        QTest::newRow("name that ends like an allowed one") << "evil-studio-pc" << false;
        QTest::newRow("subdomain of localhost") << "a.localhost" << false;
        QTest::newRow("empty") << "" << false;
        // clang-format on
    }
    void allowedHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        // The last entry has a final dot while the table asks for "regie.example", so the dot must
        // be ignored on the list's side too.
        QCOMPARE(HttpRequest::isAllowedHost(host, {"localhost", "studio-pc", "regie.example."}), allowed);
    }

    void headLength_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("length");
        // clang-format off
        QTest::newRow("complete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody") << qsizetype(27);
        QTest::newRow("no headers") << QByteArray("GET / HTTP/1.1\r\n\r\n") << qsizetype(18);
        QTest::newRow("bare LF") << QByteArray("GET /\nHost: a\n\nx") << qsizetype(15);
        // Line ends may be mixed within one head: 5 + 1 bytes for the first line and 2 for the
        // blank line give 8.
        QTest::newRow("LF then CR LF") << QByteArray("GET /\n\r\n") << qsizetype(8);
        // -1 means that the head is not complete yet. A finished header line is not enough without
        // the blank line after it.
        QTest::newRow("line without the blank one") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << qsizetype(-1);
        QTest::newRow("cut inside the blank line") << QByteArray("GET / HTTP/1.1\r\n\r") << qsizetype(-1);
        QTest::newRow("CR CR is not a line end") << QByteArray("GET /\r\r\r\r") << qsizetype(-1);
        QTest::newRow("nothing") << QByteArray() << qsizetype(-1);
        // clang-format on
    }
    void headLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, length);
        QCOMPARE(HttpRequest::headLength(bytes), length);
    }

    void otherSite_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("refused");
        const QByteArray host = "Host: 192.168.1.20:8081\r\n";
        // clang-format off
        QTest::newRow("no browser headers") << host << false;
        QTest::newRow("typed URL") << host + "Sec-Fetch-Site: none\r\n" << false;
        QTest::newRow("own page") << host + "Sec-Fetch-Site: same-origin\r\nOrigin: http://192.168.1.20:8081\r\n"
                                  << false;
        QTest::newRow("cross-site, any case") << host + "sec-fetch-site: Cross-Site\r\n" << true;
        // Same-site is refused like cross-site; of the Sec-Fetch-Site values in this table, none
        // and same-origin pass on their own.
        QTest::newRow("same-site") << host + "Sec-Fetch-Site: same-site\r\n" << true;
        QTest::newRow("foreign origin") << host + "Origin: http://attacker.example\r\n" << true;
        // An origin is scheme, host and port together. Here only the port differs, 8080 against
        // 8081, and in the next row only the scheme.
        QTest::newRow("other port") << host + "Origin: http://192.168.1.20:8080\r\n" << true;
        QTest::newRow("other scheme") << host + "Origin: https://192.168.1.20:8081\r\n" << true;
        QTest::newRow("opaque origin") << host + "Origin: null\r\n" << true;
        // Without a Host header there is nothing to compare the origin with, so the request is
        // refused.
        QTest::newRow("origin without a Host") << QByteArray("Origin: http://192.168.1.20:8081\r\n") << true;
        // A Host without a port stands for port 80 under http, so it equals an origin that spells
        // out :80. Letter case in the host does not count.
        QTest::newRow("default port") << QByteArray("Host: regie\r\nOrigin: http://REGIE:80\r\n") << false;
        QTest::newRow("IPv6 host") << QByteArray("Host: [fe80::1]:8081\r\nOrigin: http://[fe80::1]:8081\r\n") << false;
        // A listed origin outweighs the cross-site header, and its final slash is ignored. The
        // last row shows that the header alone, without such an origin, is refused.
        QTest::newRow("listed origin") << host + "Origin: http://panel.example:8080/\r\nSec-Fetch-Site: cross-site\r\n"
                                       << false;
        QTest::newRow("listed origin, other port") << host + "Origin: http://panel.example\r\n" << true;
        // One listed origin does not excuse a second, foreign one. The two adjacent literals join
        // into a single string before being added to host.
        QTest::newRow("listed and foreign origins") << host + "Origin: http://panel.example:8080\r\n"
                                                              "Origin: http://attacker.example\r\n"
                                                    << true;
        QTest::newRow("cross-site without an origin") << host + "Sec-Fetch-Site: cross-site\r\n" << true;
        // clang-format on
    }
    void otherSite()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, refused);
        const HttpRequest request = HttpRequest::parse("GET /api/state HTTP/1.1\r\n" + headers + "\r\n");
        // The capital P checks that list entries are compared without regard to case. The second
        // entry is no origin at all and must neither match anything nor disturb the entry before
        // it.
        QCOMPARE(request.isFromOtherSite({"http://Panel.example:8080", "not an origin"}), refused);
    }

    void shownTarget_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("shown");
        // clang-format off
        QTest::newRow("no query") << QByteArray("/api/state") << QByteArray("/api/state");
        QTest::newRow("no key") << QByteArray("/api/route?out=1&source=Cam+1") << QByteArray("/api/route?out=1&source=Cam+1");
        QTest::newRow("key last") << QByteArray("/api/clear?out=1&key=s3cret") << QByteArray("/api/clear?out=1&key=•••");
        QTest::newRow("key first") << QByteArray("/api/clear?key=s3cret&out=1") << QByteArray("/api/clear?key=•••&out=1");
        // The name is decoded to recognise it, since %65 is "e", but it is shown as it was sent.
        // Comparing the raw name would leave the value readable.
        QTest::newRow("encoded name") << QByteArray("/api/clear?k%65y=s3cret") << QByteArray("/api/clear?k%65y=•••");
        QTest::newRow("repeated") << QByteArray("/api/clear?key=a&key=s3cret") << QByteArray("/api/clear?key=•••&key=•••");
        // The mask is added even when the key came without an equals sign or value.
        QTest::newRow("no value") << QByteArray("/api/clear?key") << QByteArray("/api/clear?key=•••");
        // Names must match as a whole; "keys" and "monkey" merely contain "key" and keep their
        // values.
        QTest::newRow("other names kept") << QByteArray("/api/clear?keys=1&monkey=2") << QByteArray("/api/clear?keys=1&monkey=2");
        // clang-format on
    }
    void shownTarget()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, shown);
        const HttpRequest request = HttpRequest::parse("GET " + target + " HTTP/1.1\r\n\r\n");
        QCOMPARE(request.shownTarget(), shown);
        // Masking works on a copy for display. target() must still return the real bytes after
        // shownTarget() has been called.
        QCOMPARE(request.target(), target);
    }

    void json()
    {
        // QVariantMap sorts by key, so the entries are deliberately out of order here: "ok" is
        // written first but expected last, and "z" follows "m" in the nested map.
        const QVariantMap reply{{"ok", true},
                                {"b", QStringList{"Scène 1", "x\"y"}},
                                {"a", QVariantMap{{"z", 1}, {"m", false}}},
                                {"n", -20},
                                {"e", QVariantList{}}};
        // The comparison is byte for byte: no spaces, è as the two UTF-8 bytes C3 A8, and the
        // inner quote escaped with a backslash. A hex escape takes in every hex digit after it, so
        // \xa8 works here only because the next letter is "n".
        QCOMPARE(http::toJson(reply),
                 QByteArray("{\"a\":{\"m\":false,\"z\":1},\"b\":[\"Sc\xc3\xa8ne 1\",\"x\\\"y\"],\"e\":[],\"n\":-20,"
                            "\"ok\":true}"));
    }
};

// The moc include after this line has to stay, because the class with Q_OBJECT is defined in this
// source file and not in a header.
HLR_TEST_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
