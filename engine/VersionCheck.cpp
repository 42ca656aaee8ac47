#include "engine/VersionCheck.h"

#include "data/GbkText.h"
#include "data/ProductInfo.h"
#include "data/TextHelpers.h"
#include "engine/IVersionWindow.h"

namespace {
const QString kMarker = QStringLiteral("2=");
} // namespace

VersionCheck::VersionCheck(IVersionWindow &window, IHttpClient &client, const QString &address)
    : m_window(window)
    , m_client(client)
    , m_address(address)
{ }

VersionCheck::~VersionCheck()
{
    abandon();
}

void VersionCheck::abandon()
{
    if (m_request == 0)
        return;
    m_client.abandon(m_request);
    m_request = 0;
}

bool VersionCheck::looksLikeVersion(const QString &text)
{
    if (text.isEmpty() || text.size() > maxVersionLength)
        return false;
    bool digitBefore = false;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitBefore = true;
        } else if (c == QLatin1Char('.') && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

void VersionCheck::tick()
{
    if (m_checked)
        return;
    // Set before the check so that a failed check is not repeated.
    m_checked = true;
    checkNewVersion();
}

void VersionCheck::checkNewVersion()
{
    m_window.log(QStringLiteral("check version begin"));
    // Stays on the shared client for every later request as well.
    m_client.setReadTimeoutMs(readTimeoutMs);
    abandon();
    m_request = httpGetWithRetry(m_client, m_address, attempts, [this](const QString &body) {
        m_request = 0;
        onVersionText(body);
    });
}

void VersionCheck::onVersionText(const QString &body)
{
    if (body.size() <= 2)
        return;

    const QStringList lines = splitByDelimiter(body, QStringLiteral("\r"));
    for (const QString &line : lines) {
        if (!line.contains(kMarker))
            continue;
        QString version = line;
        version.remove(version.indexOf(kMarker), kMarker.size());
        version = trimText(version);
        // The text comes from the network and ends up in the window: anything
        // but a version number (markup, a page of text) is not shown.
        if (!looksLikeVersion(version)) {
            m_window.log(QStringLiteral("sVersion is no version number"));
            return;
        }
        m_window.log(QStringLiteral("sVersion=") + version);
        if (version.size() > 2 && version != appVersion()) {
            m_window.log(QStringLiteral("服务器有新版本"));
            m_window.showNewVersion(m_window.newVersionCaption() + QLatin1Char('V') + version);
        }
        return; // only the first line with the marker counts
    }
}

void VersionCheck::openDownloadPage()
{
    m_window.openUrl(decodeStoredText(DownloadAddress()));
}

void VersionCheck::openMakerSite()
{
    m_window.openUrl(decodeStoredText(MakerSiteAddress()));
}

void VersionCheck::openGuide()
{
    m_window.openUrl(decodeStoredText(GuideAddress()));
}
