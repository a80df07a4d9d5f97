#include "core/config/SystemProxy.h"

#include "core/config/RegistryIni.h"

#include <QtGlobal>

namespace {

constexpr int kMaxPort = 65535;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A URL scheme: a letter followed by letters, digits, "+", "-" or ".".
bool isScheme(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text[0]))
        return false;
    for (const QChar c : text) {
        if (!isAsciiLetter(c) && !c.isDigit() && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// "http=host:port;ftp=..." names proxies per protocol: the text before its first "=" is a
// protocol name. Checking that name, and not just the presence of "=", keeps a URL whose user
// name or password holds an "=" (http://user:pa=ss@host:port) from being taken for a list.
bool isPerProtocolList(QStringView text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return false;
    for (const QChar c : text.left(eq)) {
        if (!isAsciiLetter(c))
            return false;
    }
    return true;
}

// A decimal port, or 0 when the text is not one: a number outside the port range would name some
// other port once narrowed, so it counts as no port.
int portOf(QStringView text)
{
    const std::optional<int> port = parseDecimal(text);
    return port && *port >= 0 && *port <= kMaxPort ? *port : 0;
}

// One entry: the text up to the first blank or ";", as host:port. The environment holds URLs, so
// a scheme, a path and user credentials are dropped first.
ProxyProtocol parseEntry(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end].unicode() > u' ' && text[end] != u';')
        ++end;
    QStringView entry = text.left(end);

    const qsizetype schemeEnd = entry.indexOf(u"://");
    if (schemeEnd > 0 && isScheme(entry.left(schemeEnd)))
        entry = entry.mid(schemeEnd + 3);
    const qsizetype slash = entry.indexOf(u'/');
    if (slash >= 0)
        entry = entry.left(slash);
    const qsizetype at = entry.lastIndexOf(u'@');
    if (at >= 0)
        entry = entry.mid(at + 1);

    ProxyProtocol rec;
    // An IPv6 address is written in brackets, and its colons are not the port separator.
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close > 0) {
            rec.host = entry.mid(1, close - 1).toString();
            const QStringView rest = entry.mid(close + 1);
            if (rest.startsWith(u':'))
                rec.port = portOf(rest.mid(1));
            return rec;
        }
    }
    const qsizetype colon = entry.indexOf(u':');
    if (colon >= 0) {
        rec.host = entry.left(colon).toString();
        rec.port = portOf(entry.mid(colon + 1));
    } else {
        rec.host = entry.toString();
    }
    return rec;
}

} // namespace

void parseProxyList(const QString& list, SystemProxy& rec)
{
    rec = {};
    const QString text = list.trimmed();

    if (!isPerProtocolList(text)) {
        rec.http = parseEntry(text);
        rec.https = rec.ftp = rec.gopher = rec.socks = rec.http;
        return;
    }

    const struct
    {
        QStringView prefix;
        ProxyProtocol SystemProxy::*entry;
    } protocols[] = {
        {u"http=", &SystemProxy::http},   {u"https=", &SystemProxy::https},
        {u"ftp=", &SystemProxy::ftp},     {u"gopher=", &SystemProxy::gopher},
        {u"socks=", &SystemProxy::socks},
    };
    for (const auto& protocol : protocols) {
        // Exact case, as the list is written by the system.
        const qsizetype at = text.indexOf(protocol.prefix);
        if (at >= 0)
            rec.*protocol.entry = parseEntry(QStringView(text).mid(at + protocol.prefix.size()));
    }
}

bool readSystemProxy(SystemProxy& rec)
{
    rec = {};
    QString value = qEnvironmentVariable("http_proxy");
    if (value.trimmed().isEmpty())
        value = qEnvironmentVariable("HTTP_PROXY");
    if (value.trimmed().isEmpty())
        return false;
    parseProxyList(value, rec);
    return true;
}
