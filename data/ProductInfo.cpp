/*
 * Returns the program's version from the build's ORVANE_VERSION and the maker's addresses and
 * names in their stored encoded form, which each caller decodes right before use.
 */
#include "data/ProductInfo.h"

#include "AppVersion.h"

QString appVersion()
{
    // QStringLiteral only accepts a string literal, so ORVANE_VERSION from AppVersion.h must
    // expand to one for this line to compile.
    return QStringLiteral(ORVANE_VERSION);
}

// Addresses under example.com stand in until the product has its own site.
QString VersionTextAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvdmVyc2lvbi50eHQ=");
}
QString RulesUpdateAddress()
{
    return QStringLiteral("aHR0cHM6Ly93d3cuZXhhbXBsZS5jb20vb3J2YW5lL3NpdGVz");
}
QString MakerSiteAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS8=");
}
QString MakerNameText()
{
    return QStringLiteral("T3J2YW5lIMjtvP65pNf3ytI=");
}
QString ContactLineText()
{
    return QStringLiteral("warPtdPKz+SjunNhbGVzQGV4YW1wbGUuY29t");
}
QString ProductNameText()
{
    return QStringLiteral("T3J2YW5ltdjNvMnMvNKyybyv");
}
QString DownloadAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvZG93bmxvYWQuaHRtbA==");
}
QString GuideAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvZ3VpZGUuaHRtbA==");
}
