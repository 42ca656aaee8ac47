/*
 * Maps each map site to its stored number, its command-line name and its window caption through
 * one table, whose order is the order Sites::all returns. Every lookup is a linear scan of the
 * five entries, and each lookup has its own answer for a site or name the table lacks.
 */
#include "engine/Site.h"

namespace {
// In the command line's order.
const struct
{
    Site site;
    const char *name;
    const char *caption;
} Names[] = {
    { Site::Sogou, "sogou", "搜狗地图" },
    { Site::Gaode, "gaode", "高德地图" },
    { Site::Baidu, "baidu", "百度地图" },
    { Site::Tengxun, "tengxun", "腾讯地图" },
    { Site::So360, "360", "360地图" },
};
} // namespace

int Sites::code(Site site)
{
    return static_cast<int>(site);
}

Site Sites::fromCode(int code)
{
    // Site::None has no entry in the table, so code 0 and any number outside 1 to 5 both come back
    // as Site::None.
    for (const auto &entry : Names) {
        if (static_cast<int>(entry.site) == code)
            return entry.site;
    }
    return Site::None;
}

QString Sites::commandName(Site site)
{
    for (const auto &entry : Names) {
        if (entry.site == site)
            return QLatin1String(entry.name);
    }
    return QString();
}

QString Sites::caption(Site site)
{
    for (const auto &entry : Names) {
        if (entry.site == site)
            return QString::fromUtf8(entry.caption);
    }
    return QString();
}

Site Sites::fromCommandName(const QString &name)
{
    for (const auto &entry : Names) {
        // The comparison ignores case, so "Sogou" and "SOGOU" both give Site::Sogou.
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.site;
    }
    return Site::None;
}

QList<Site> Sites::all()
{
    QList<Site> sites;
    for (const auto &entry : Names)
        sites.append(entry.site);
    return sites;
}
