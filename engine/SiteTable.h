#pragma once

#include <QString>

// Where the map sites live. The defaults are the real sites; every entry can
// be pointed elsewhere through its environment variable, which is how the
// tests aim the program at local mock sites.
struct SiteTable
{
    QString sogou;     // ORVANE_SITE_SOGOU
    QString gaode;     // ORVANE_SITE_GAODE
    QString gaodeWait; // ORVANE_SITE_GAODE_WAIT
    QString baidu;     // ORVANE_SITE_BAIDU
    QString tengxun;   // ORVANE_SITE_TENGXUN
    QString so360;     // ORVANE_SITE_360
    QString jquery;    // ORVANE_JQUERY_URL
    QString versionText; // ORVANE_VERSION_URL; empty means the built-in address

    // The defaults with the environment's overrides, read at every call so
    // that a test can change them between runs.
    static SiteTable current();
    static SiteTable defaults();

    // Start page ("/" of the site) for a ProviderCode; empty for unknown codes.
    QString startPage(int providerCode) const;
};
