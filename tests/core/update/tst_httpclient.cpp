#include "core/update/HttpClient.h"

#include "core/config/AppSettings.h"
#include "core/config/SystemProxy.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

namespace {

using Piece = LoopbackHttpServer::Piece;
const auto zlibOf = LoopbackHttpServer::zlibCompressed;

// A server whose every answer is `pieces`; with `hang` it keeps the connection open after them.
class LoopbackServer : public LoopbackHttpServer
{
public:
    explicit LoopbackServer(QList<Piece> pieces, bool hang = false)
        : LoopbackHttpServer(Answer{std::move(pieces), hang})
    {}
    // The first request, up to its empty line.
    QByteArray request() const { return requests().value(0); }
};

QUrl localUrl(const LoopbackServer& server, const QString& path = QStringLiteral("/reldp.inf"))
{
    return QUrl(server.url(path));
}

// The parser's outcome as one text: "done 200 body", "failed <failure> <status>".
QByteArray outcome(const HttpResponseParser& parser)
{
    if (parser.isDone())
        return "done " + QByteArray::number(parser.statusCode()) + ' ' + parser.body();
    if (parser.hasFailed())
        return "failed " + QByteArray::number(int(parser.failure())) + ' ' +
               QByteArray::number(parser.statusCode());
    return "open";
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void requestBytes_data();
    void requestBytes();
    void parseAnswer_data();
    void parseAnswer();
    void proxyChoice();
    void inflateDetails();
    void answersOverTheNetwork();
    void timeoutPerWait();
    void abortAndCap();
    void detailsText();
};

void TestHttpClient::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
}

void TestHttpClient::requestBytes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("direct, no port")
        << "http://upd.example/a/reldp.inf?v=1" << false
        << QByteArray("GET /a/reldp.inf?v=1 HTTP/1.0") << QByteArray("upd.example");
    QTest::newRow("direct, port 8080")
        << "http://upd.example:8080/x" << false << QByteArray("GET /x HTTP/1.0")
        << QByteArray("upd.example:8080");
    QTest::newRow("proxy, no port")
        << "http://upd.example/x" << true << QByteArray("GET http://upd.example:80/x HTTP/1.0")
        << QByteArray("upd.example");
    QTest::newRow("proxy, port 8080")
        << "http://upd.example:8080/x" << true
        << QByteArray("GET http://upd.example:8080/x HTTP/1.0") << QByteArray("upd.example:8080");
    // Line ends in a URL must not split the request into other headers.
    QTest::newRow("line end in path")
        << "http://upd.example/a%0D%0AX-Evil:%201" << false
        << QByteArray("GET /a%0D%0AX-Evil:%201 HTTP/1.0") << QByteArray("upd.example");
}

void TestHttpClient::requestBytes()
{
    QFETCH(QString, url);
    QFETCH(bool, proxy);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, host);
    QCOMPARE(formatHttpRequest(QUrl(url), proxy),
             first + "\r\nHost: " + host +
                 "\r\nUser-Agent: Mozilla/4.0 (compatible; Synapse)\r\nContent-Length: 0\r\n\r\n");

    const QByteArray withUser =
        formatHttpRequest(QUrl(QStringLiteral("http://j%C3%A1:p%3Aw@upd.example/x")), false);
    const QByteArray credentials = QByteArray("j\xC3\xA1:p:w").toBase64();
    QVERIFY(withUser.endsWith(
        QByteArray("Content-Length: 0\r\nAuthorization: Basic " + credentials + "\r\n\r\n")));
}

void TestHttpClient::parseAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("expected"); // outcome after the connection ended, body cap 1000

    const auto failed = [](HttpFailure f, int status) -> QByteArray {
        return "failed " + QByteArray::number(int(f)) + ' ' + QByteArray::number(status);
    };
    QTest::newRow("length, extra bytes ignored")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, more")
        << QByteArray("done 200 hello");
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 99\r\n\r\n"
                      "3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n")
        << QByteArray("done 200 abc0123456789");
    QTest::newRow("until close, LF line ends")
        << QByteArray("HTTP/1.0 404 Not Found\nServer: x\n\n<html>")
        << QByteArray("done 404 <html>");
    QTest::newRow("not HTTP: all is body")
        << QByteArray("[Tarnyx]\r\nVersion=2") << QByteArray("done 0 [Tarnyx]\r\nVersion=2");
    QTest::newRow("nothing") << QByteArray() << failed(HttpFailure::Closed, 500);
    QTest::newRow("cut in length body")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc")
        << failed(HttpFailure::Closed, 200);
    QTest::newRow("cut in chunks")
        << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n")
        << failed(HttpFailure::Closed, 200);
    QTest::newRow("bad status") << QByteArray("HTTP/1.0 2x0 OK\r\n\r\n")
                                << failed(HttpFailure::Protocol, 500);
    QTest::newRow("two lengths") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n"
                                               "Content-Length: 2\r\n\r\nab")
                                 << failed(HttpFailure::Protocol, 200);
    QTest::newRow("length over cap")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1001\r\n\r\n")
        << failed(HttpFailure::TooLarge, 200);
    QTest::newRow("chunk over cap")
        << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "FFFFFFFFFFFFFFFFFFFF\r\n")
        << failed(HttpFailure::TooLarge, 200);
    QTest::newRow("until close over cap")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(1001, 'x'))
        << failed(HttpFailure::TooLarge, 200);
    QTest::newRow("endless header")
        << QByteArray("HTTP/1.0 200 OK\r\nX: " +
                      QByteArray(HttpResponseParser::kMaxHeaderBytes, 'x'))
        << failed(HttpFailure::Protocol, 200);
}

void TestHttpClient::parseAnswer()
{
    constexpr qint64 kMaxBody = 1000;
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, expected);

    // Whole, and byte by byte as a slow server would send it.
    HttpResponseParser whole(kMaxBody);
    whole.feed(answer);
    whole.finish();
    QCOMPARE(outcome(whole), expected);

    HttpResponseParser pieces(kMaxBody);
    for (const char c : std::as_const(answer))
        pieces.feed(QByteArrayView(&c, 1));
    pieces.finish();
    QCOMPARE(outcome(pieces), expected);
}

void TestHttpClient::proxyChoice()
{
    AppSettings settings;
    SystemProxy system;
    system.http = {QStringLiteral("sys.proxy"), 3128};

    settings.proxyServer = true;
    settings.proxyAddr = QStringLiteral("10.0.0.1");
    settings.proxyPort = QStringLiteral("8080");
    QCOMPARE(proxyForRetrieval(settings, &system),
             (HttpProxy{QStringLiteral("10.0.0.1"), QStringLiteral("8080")}));
    settings.proxyAddr.clear(); // on, but no address: direct
    QCOMPARE(proxyForRetrieval(settings, &system), HttpProxy{});

    settings.proxyServer = false;
    QCOMPARE(proxyForRetrieval(settings, &system),
             (HttpProxy{QStringLiteral("sys.proxy"), QStringLiteral("3128")}));
    system.http.port = 0; // named without a port
    QCOMPARE(proxyForRetrieval(settings, &system).port, QStringLiteral("80"));
    QCOMPARE(proxyForRetrieval(settings, nullptr), HttpProxy{});

    qputenv("http_proxy", "http://envproxy:3129/");
    QCOMPARE(proxyForRetrieval(settings),
             (HttpProxy{QStringLiteral("envproxy"), QStringLiteral("3129")}));
    qunsetenv("http_proxy");
}

void TestHttpClient::inflateDetails()
{
    const QByteArray text = "{\\rtf1 Novinky}" + QByteArray(5000, 'a');
    const QByteArray packed = zlibOf(text);
    QCOMPARE(inflateZlibStream(QByteArray(packed + "trailing junk"), 1 << 20), text);
    QCOMPARE(inflateZlibStream(packed.first(packed.size() - 1), 1 << 20), QByteArray());
    QByteArray badCheck = packed;
    badCheck[badCheck.size() - 1] = char(badCheck.back() ^ 1);
    QCOMPARE(inflateZlibStream(badCheck, 1 << 20), QByteArray());
    QCOMPARE(inflateZlibStream(text, 1 << 20), QByteArray());
    // A small stream that inflates beyond the limit is refused, not held in memory.
    QCOMPARE(inflateZlibStream(zlibOf(QByteArray(1 << 20, 'z')), 1000), QByteArray());
}

void TestHttpClient::answersOverTheNetwork()
{
    // Each answer, and the status and body the client gives for it.
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", "200 body"},
        {"HTTP/1.0 200 OK\r\n\r\nbody", "200 body"},
        {"HTTP/1.0 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n", "302 "},
    };
    for (const auto& [answer, expected] : cases) {
        LoopbackServer server({{answer}});
        HttpClient client;
        const QUrl url = localUrl(server);
        const HttpResult result = client.get(url);
        QVERIFY(result.success);
        QCOMPARE(QByteArray::number(result.status) + ' ' + result.body, expected);
        QCOMPARE(server.request(), formatHttpRequest(url, false));
    }

    // Nobody listens: no status line, 500.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    HttpClient client;
    const HttpResult refused =
        client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    QCOMPARE(refused.success, false);
    QCOMPARE(refused.status, 500);
    QCOMPARE(refused.failure, HttpFailure::Connect);
}

void TestHttpClient::timeoutPerWait()
{
    // Silent server: the wait ends after the timeout, with no status line.
    {
        LoopbackServer server({}, true);
        HttpClient client;
        client.setTimeout(300);
        const HttpResult result = client.get(localUrl(server));
        QCOMPARE(result.failure, HttpFailure::Timeout);
        QCOMPARE(result.status, 500);
    }
    // Status line, then silence: the code received is kept, but it is no success.
    {
        LoopbackServer server({{"HTTP/1.0 200 OK\r\n"}}, true);
        HttpClient client;
        client.setTimeout(300);
        const HttpResult result = client.get(localUrl(server));
        QCOMPARE(result.failure, HttpFailure::Timeout);
        QCOMPARE(result.status, 200);
        QVERIFY(!result.isGood());
    }
    // A transfer longer than the timeout that keeps receiving data completes.
    {
        QList<Piece> pieces = {{"HTTP/1.0 200 OK\r\n\r\n"}};
        for (int i = 0; i < 5; ++i)
            pieces.append({"piece", 150});
        LoopbackServer server(pieces);
        HttpClient client;
        client.setTimeout(400);
        const HttpResult result = client.get(localUrl(server));
        QVERIFY(result.isGood());
        QCOMPARE(result.body, QByteArray("piece").repeated(5));
    }
    // A server dripping a byte before every timeout ends still ends at the deadline.
    {
        QList<Piece> pieces = {{"HTTP/1.0 200 OK\r\n\r\n"}};
        for (int i = 0; i < 200; ++i)
            pieces.append({"x", 100});
        LoopbackServer server(pieces, true);
        HttpClient client;
        client.setTimeout(400);
        client.setDeadline(1000);
        QElapsedTimer took;
        took.start();
        const HttpResult result = client.get(localUrl(server));
        QCOMPARE(result.failure, HttpFailure::Timeout);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    }
}

void TestHttpClient::abortAndCap()
{
    // Abort from the progress hook, as the download's cancel button does.
    {
        LoopbackServer server({{"HTTP/1.0 200 OK\r\n\r\nfirst"}, {"second", 200}});
        HttpClient client;
        qint64 received = 0;
        client.setProgressHook([&](qint64 bytes) {
            received += bytes;
            client.abort();
        });
        const HttpResult result = client.get(localUrl(server));
        QCOMPARE(result.failure, HttpFailure::Aborted);
        QCOMPARE(result.success, false);
        QCOMPARE(result.status, 200);
        QCOMPARE(received, qint64(strlen("HTTP/1.0 200 OK\r\n\r\nfirst")));
    }
    // An endless body ends at the caller's limit.
    {
        LoopbackServer server({{"HTTP/1.0 200 OK\r\n\r\n"}, {QByteArray(64 * 1024, 'x')}}, true);
        HttpClient client;
        client.setMaxBody(10000);
        const HttpResult result = client.get(localUrl(server));
        QCOMPARE(result.failure, HttpFailure::TooLarge);
        QVERIFY(!result.success);
    }
}

void TestHttpClient::detailsText()
{
    const QByteArray text = "{\\rtf1 Nov\\'e1 verze}";
    const auto fetch = [](const QByteArray& answer, const QString& path) {
        LoopbackServer server({{answer}});
        return fetchDetailsText(localUrl(server, path).toString(), AppSettings());
    };
    const QByteArray head = "HTTP/1.0 200 OK\r\n\r\n";
    QCOMPARE(fetch(head + zlibOf(text), QStringLiteral("/info.BZIP")), text);
    QCOMPARE(fetch(head + text, QStringLiteral("/info.bzip")), QByteArray());
    QCOMPARE(fetch(head + zlibOf(text), QStringLiteral("/info.rtf")), zlibOf(text));
    QCOMPARE(fetch("HTTP/1.0 404 Not Found\r\n\r\n" + text, QStringLiteral("/info.rtf")),
             QByteArray());
    QCOMPARE(fetchDetailsText(QString(), AppSettings()), QByteArray());

    // Through the configured proxy, which gets the absolute form.
    LoopbackServer proxy({{head + text}});
    AppSettings settings;
    settings.proxyServer = true;
    settings.proxyAddr = QStringLiteral("127.0.0.1");
    settings.proxyPort = QString::number(proxy.port());
    const QString url = QStringLiteral("http://upd.example:8080/info.rtf");
    QCOMPARE(fetchDetailsText(url, settings), text);
    QCOMPARE(proxy.request(), formatHttpRequest(QUrl(url), true));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
