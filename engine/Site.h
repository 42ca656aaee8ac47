#pragma once

#include <QList>
#include <QString>

// The five map sites. The numbers are what the session store has always kept
// for a run's and a row's site, so they never change.
enum class Site { None = 0, Gaode = 1, So360 = 2, Baidu = 3, Sogou = 4, Tengxun = 5 };

namespace Sites {
// The number a site is stored as, and back; an unknown number is Site::None.
int code(Site site);
Site fromCode(int code);
// The name the command line uses ("sogou", "gaode", "baidu", "tengxun",
// "360"), case-insensitive when read back; Site::None for an unknown name.
QString commandName(Site site);
Site fromCommandName(const QString &name);
// The site's name as the window writes it ("搜狗地图").
QString caption(Site site);
// In the order the command line lists them.
QList<Site> all();
} // namespace Sites
