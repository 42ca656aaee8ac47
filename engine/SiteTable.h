#pragma once

#include "engine/Site.h"

#include <QString>

// Where the map sites live. The defaults are the real sites; every entry can
// be pointed elsewhere through its environment variable, which is how the
// tests aim the program at local mock sites. Read once at start-up into the
// program's settings.
struct SiteTable
{
    QString sogou; // ORVANE_SITE_SOGOU
    QString gaode; // ORVANE_SITE_GAODE
    QString gaodeWait; // ORVANE_SITE_GAODE_WAIT
    QString baidu; // ORVANE_SITE_BAIDU
    QString tengxun; // ORVANE_SITE_TENGXUN
    QString so360; // ORVANE_SITE_360
    QString versionText; // ORVANE_VERSION_URL: the maker's version text

    static SiteTable defaults();
    // The defaults with the environment's overrides.
    static SiteTable fromEnvironment();

    // The origin of a site; empty for Site::None.
    QString origin(Site site) const;
    // Start page ("/" of the site); empty for Site::None.
    QString startPage(Site site) const;

    // Whether an address lies on the site of `origin` with a path (and query)
    // that begins with `pathPrefix`. The scheme is not compared: the sites
    // send http:// addresses on to https://, and the page is the same.
    static bool isAt(const QString &url, const QString &origin, const QString &pathPrefix);
    // "host[:port]" of an origin in lower case: an address without its scheme
    // begins with this when it lies on that site.
    static QString placeOf(const QString &origin);
};
