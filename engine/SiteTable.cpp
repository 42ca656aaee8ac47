#include "engine/SiteTable.h"

#include "data/MyFunction.h"
#include "engine/CollectionRun.h"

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
    // Decoded once: the table is read on every tick of some drivers.
    static const QString versionText = decodeStoredText(VersionTextAddress());
    t.versionText = versionText;
    return t;
}

SiteTable SiteTable::current()
{
    const SiteTable d = defaults();
    SiteTable t;
    t.sogou = fromEnv("ORVANE_SITE_SOGOU", d.sogou);
    t.gaode = fromEnv("ORVANE_SITE_GAODE", d.gaode);
    t.gaodeWait = fromEnv("ORVANE_SITE_GAODE_WAIT", d.gaodeWait);
    t.baidu = fromEnv("ORVANE_SITE_BAIDU", d.baidu);
    t.tengxun = fromEnv("ORVANE_SITE_TENGXUN", d.tengxun);
    t.so360 = fromEnv("ORVANE_SITE_360", d.so360);
    t.jquery = fromEnv("ORVANE_JQUERY_URL", d.jquery);
    t.versionText = fromEnv("ORVANE_VERSION_URL", d.versionText);
    return t;
}

QString SiteTable::startPage(int providerCode) const
{
    switch (providerCode) {
    case ProviderGaode:
        return gaode + QLatin1Char('/');
    case Provider360:
        return so360 + QLatin1Char('/');
    case ProviderBaidu:
        return baidu + QLatin1Char('/');
    case ProviderSogou:
        return sogou + QLatin1Char('/');
    case ProviderTengxun:
        return tengxun + QLatin1Char('/');
    default:
        return QString();
    }
}

bool SiteTable::isAt(const QString &url, const QString &origin, const QString &pathPrefix)
{
    const QUrl address(url);
    const QUrl site(origin);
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
