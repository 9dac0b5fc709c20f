#include "lineurl.h"

#include <QUrl>

namespace Records {

namespace {

QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

QString encoded(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

QString LineUrl::text() const
{
    QString authority = encoded(host);
    // A host holding a colon is taken as an IPv6 address and goes in brackets without encoding, as
    // parseLineUrl reads bracketed hosts without decoding.
    if (host.contains(QLatin1Char(':')))
        authority = QLatin1Char('[') + host + QLatin1Char(']');
    if (!user.isEmpty())
        authority = encoded(user) + QLatin1Char('@') + authority;
    return QStringLiteral("postgresql://%1:%2/%3")
        .arg(authority, QString::number(port), encoded(database));
}

namespace {

// The URL as a message may show it: a password someone put in it is masked,
// since messages end up in logs, terminals and screenshots.
QString shownUrl(const QString &text)
{
    const int scheme = text.indexOf(QStringLiteral("://"));
    const int from = scheme < 0 ? 0 : scheme + 3;
    int end = text.indexOf(QLatin1Char('/'), from);
    if (end < 0)
        end = text.size();
    const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < from)
        return text;
    const int colon = text.indexOf(QLatin1Char(':'), from);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
}

} // namespace

LineUrlParse parseLineUrl(const QString &text)
{
    LineUrlParse result;
    const auto refuse = [&](const QString &why) {
        result.error = QStringLiteral("line database URL \"%1\" refused: %2 (the form is "
                                      "postgresql://user@host:port/dbname)")
                           .arg(shownUrl(text), why);
        return result;
    };
    // Blanks are checked after trimming, so only blanks inside the URL are refused.
    QString rest = text.trimmed();
    for (const QChar c : rest) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return refuse(QStringLiteral("it holds blanks or control characters"));
    }
    const QString schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};
    bool known = false;
    for (const QString &scheme : schemes) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = rest.mid(scheme.size());
            known = true;
            break;
        }
    }
    if (!known)
        return refuse(QStringLiteral("it does not start with postgresql://"));
    if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return refuse(QStringLiteral("options after ? or # are not taken"));
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return refuse(QStringLiteral("no database name after the host"));
    QString authority = rest.left(slash);
    const QString path = rest.mid(slash + 1);
    if (path.isEmpty() || path.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("the database name is missing or holds a /"));
    result.url.database = decoded(path);

    // The last @ splits user from host, so in "a@b@host" the user is "a@b".
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(QLatin1Char(':')))
            return refuse(QStringLiteral("a password does not belong in the URL; put it in "
                                         "~/.pgpass or the file PGPASSFILE names"));
        if (userInfo.isEmpty())
            return refuse(QStringLiteral("an empty user name before @"));
        result.url.user = decoded(userInfo);
        authority = authority.mid(at + 1);
    }
    QString hostPart = authority;
    QString portPart;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("an IPv6 address without its closing ]"));
        hostPart = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return refuse(QStringLiteral("text after the IPv6 address"));
            portPart = after.mid(1);
        }
    } else {
        // The last colon splits host from port: "db1:5433" gives host db1 and port 5433.
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            hostPart = authority.left(colon);
            portPart = authority.mid(colon + 1);
        }
        hostPart = decoded(hostPart);
    }
    if (hostPart.isEmpty())
        return refuse(QStringLiteral("no host"));
    result.url.host = hostPart;
    // Null means no colon, and the default port stays; "host:" gives an empty, non-null part,
    // refused below as not a number.
    if (!portPart.isNull()) {
        bool ok = false;
        const int port = portPart.toInt(&ok);
        // The + check is needed because toInt() accepts a leading plus sign.
        if (!ok || port < 1 || port > 65535 || portPart.startsWith(QLatin1Char('+')))
            return refuse(
                QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(portPart));
        result.url.port = port;
    }
    return result;
}

} // namespace Records
