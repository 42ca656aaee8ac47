#pragma once

#include "data/IHttpClient.h"

#include <QString>

class IVersionWindow;

// The once-only look at the maker's newest version, and the window's three
// links to the maker's pages. Lives as long as the main window.
class VersionCheck
{
public:
    static constexpr int timerIntervalMs = 180000;
    static constexpr int readTimeoutMs = 10000;
    static constexpr int attempts = 2;

    static constexpr int maxVersionLength = 32;

    // address: where the maker's version text is.
    VersionCheck(IVersionWindow &window, IHttpClient &client, const QString &address);
    ~VersionCheck();
    VersionCheck(const VersionCheck &) = delete;
    VersionCheck &operator=(const VersionCheck &) = delete;

    // Tick of the version timer: the first tick checks, every later one does
    // nothing, even when the check failed.
    void tick();
    // Asks for the version text; the answer is looked at when it comes.
    void checkNewVersion();
    bool checked() const { return m_checked; }
    bool isChecking() const { return m_request != 0; }
    // The window is closing: the request is cut off and its answer ignored.
    void abandon();

    // What the server says is shown only if it is a version number: digits
    // in groups separated by single dots, at most 32 characters.
    static bool looksLikeVersion(const QString &text);

    void openDownloadPage();
    void openMakerSite();
    void openGuide();

private:
    void onVersionText(const QString &body);

    IVersionWindow &m_window;
    IHttpClient &m_client;
    const QString m_address;
    bool m_checked = false;
    IHttpClient::RequestId m_request = 0;
};
