#include "engine/Site.h"

namespace {
// In the command line's order.
const struct
{
    Site site;
    const char *name;
} Names[] = {
    { Site::Sogou, "sogou" },
    { Site::Gaode, "gaode" },
    { Site::Baidu, "baidu" },
    { Site::Tengxun, "tengxun" },
    { Site::So360, "360" },
};
} // namespace

int Sites::code(Site site)
{
    return static_cast<int>(site);
}

Site Sites::fromCode(int code)
{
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

Site Sites::fromCommandName(const QString &name)
{
    for (const auto &entry : Names) {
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
