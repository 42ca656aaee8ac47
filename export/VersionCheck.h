#pragma once

#include <QString>

class IHttpClient;
class IWindowState;

// The once-only look at the maker's newest version, and the window's three
// links to the maker's pages. Lives as long as the main window.
class VersionCheck
{
public:
    static constexpr int timer2IntervalMs = 180000;
    static constexpr int readTimeoutMs = 10000;
    static constexpr int attempts = 2;

    VersionCheck(IWindowState &window, IHttpClient &client);

    // Tick of Timer2: the first tick checks, every later one does nothing,
    // even when the check failed.
    void Timer2Timer();
    void checkNewVersion();
    bool checked() const { return m_checked; }

    // The address of the version text: ORVANE_VERSION_URL when set, otherwise
    // the built-in one, decoded right before use.
    static QString versionTextAddress();

    void Label13Click(); // download page
    void Label5Click(); // maker's web site
    void guideLabelClick(); // guide page

private:
    IWindowState &m_window;
    IHttpClient &m_client;
    bool m_checked = false;
};
