#include "engine/SiteTable.h"

#include "engine/CollectionRun.h"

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
    t.sogou = QStringLiteral("http://map.sogou.com");
    t.gaode = QStringLiteral("http://www.amap.com");
    t.gaodeWait = QStringLiteral("http://wait.amap.com");
    t.baidu = QStringLiteral("http://map.baidu.com");
    t.tengxun = QStringLiteral("http://map.qq.com");
    t.so360 = QStringLiteral("https://ditu.so.com");
    t.jquery = QStringLiteral("https://code.jquery.com/jquery-3.2.1.min.js");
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
