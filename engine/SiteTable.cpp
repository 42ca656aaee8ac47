/*
 * Builds the table of site origins from built-in defaults and from environment overrides, and
 * answers which site an address lies on. defaults() sets the real origins and decodes the two
 * stored addresses. fromEnvironment() starts from those and lets each variable replace one entry.
 * origin(), startPage(), isAt() and placeOf() then read either the table or plain origin strings,
 * and keep no state of their own.
 */
#include "engine/SiteTable.h"

#include "data/GbkText.h"
#include "data/ProductInfo.h"

#include <QUrl>

namespace {
QString fromEnv(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty())
        return fallback;
    // Origins are kept without a trailing slash so that paths can be appended.
    return value.endsWith(QLatin1Char('/')) && !QString::fromLatin1(name).endsWith(QLatin1String("_URL"))
        ? value.chopped(1)
        : value;
}
} // namespace

SiteTable SiteTable::defaults()
{
    SiteTable t;
    t.sogou = QStringLiteral("https://map.sogou.com");
    t.gaode = QStringLiteral("https://www.amap.com");
    t.gaodeWait = QStringLiteral("https://wait.amap.com");
    t.baidu = QStringLiteral("https://map.baidu.com");
    t.tengxun = QStringLiteral("https://map.qq.com");
    t.so360 = QStringLiteral("https://ditu.so.com");
    t.versionText = decodeStoredText(VersionTextAddress());
    t.rulesUpdates = decodeStoredText(RulesUpdateAddress());
    return t;
}

SiteTable SiteTable::fromEnvironment()
{
    const SiteTable d = defaults();
    SiteTable t;
    t.sogou = fromEnv("ORVANE_SITE_SOGOU", d.sogou);
    t.gaode = fromEnv("ORVANE_SITE_GAODE", d.gaode);
    t.gaodeWait = fromEnv("ORVANE_SITE_GAODE_WAIT", d.gaodeWait);
    t.baidu = fromEnv("ORVANE_SITE_BAIDU", d.baidu);
    t.tengxun = fromEnv("ORVANE_SITE_TENGXUN", d.tengxun);
    t.so360 = fromEnv("ORVANE_SITE_360", d.so360);
    // The two _URL entries keep a trailing slash from fromEnv; only the rules folder has it
    // stripped below, and there every trailing slash goes, not just one.
    t.versionText = fromEnv("ORVANE_VERSION_URL", d.versionText);
    t.rulesUpdates = fromEnv("ORVANE_RULES_URL", d.rulesUpdates);
    // A folder: the file names are appended with a slash of their own.
    while (t.rulesUpdates.endsWith(QLatin1Char('/')))
        t.rulesUpdates.chop(1);
    return t;
}

// Maps each site to its field; Site::None falls out of the switch to the empty string.
QString SiteTable::origin(Site site) const
{
    switch (site) {
    case Site::Gaode:
        return gaode;
    case Site::So360:
        return so360;
    case Site::Baidu:
        return baidu;
    case Site::Sogou:
        return sogou;
    case Site::Tengxun:
        return tengxun;
    case Site::None:
        break;
    }
    return QString();
}

QString SiteTable::startPage(Site site) const
{
    const QString root = origin(site);
    return root.isEmpty() ? QString() : root + QLatin1Char('/');
}

bool SiteTable::isAt(const QString &url, const QString &origin, const QString &pathPrefix)
{
    const QUrl address(url);
    const QUrl site(origin);
    // Host and port must both match. QUrl::port() is -1 when an address names no port, so an
    // origin written with ":443" does not match an address written without it.
    if (!address.isValid() || address.host().isEmpty() || address.host() != site.host()
        || address.port() != site.port())
        return false;
    return address
        .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded)
        .startsWith(pathPrefix);
}

QString SiteTable::placeOf(const QString &origin)
{
    const QUrl site(origin);
    return site.port() < 0 ? site.host() : site.host() + QLatin1Char(':') + QString::number(site.port());
}
