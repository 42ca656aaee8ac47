#pragma once

#include "engine/IBrowser.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class BridgeObject;
class IBrowserEvents;
class QWebChannel;
class QJsonObject;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The embedded browser on Qt WebEngine. Every document and frame gets the page
// object `app` and the page script from an injected script; its calls, the
// load ends of all frames and the resources the page receives reach the
// events sink on the UI thread, and commands reach the page script over the
// web channel, as data.
class WebEngineBrowser final : public QObject, public IBrowser
{
    Q_OBJECT

public:
    // storagePath: where cookies, local storage and the HTTP cache persist;
    // the program gives AppSettings::profileFolder. Empty means the folder
    // "cache" under the current working directory, which only a test that
    // starts in a folder of its own should rely on.
    explicit WebEngineBrowser(const QString &storagePath = QString(), QObject *parent = nullptr);
    // A page of a profile shared with other pages (the lanes of a run); the
    // profile must outlive it.
    explicit WebEngineBrowser(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    // The browser profile the program's pages share: cookies, local storage
    // and the HTTP cache persist in `storagePath`.
    static QWebEngineProfile *makeProfile(const QString &storagePath, QObject *parent);
    // Whether the first, blank page has loaded; a page asked for before
    // then is loaded right after it.
    bool hasLoadedFirstPage() const;

    // The view to place in a window. It stays usable when reparented; this
    // object deletes it on destruction unless its new parent did so first.
    QWidget *widget() const;
    // The sink for load ends, resources and app calls; may be null.
    void setEvents(IBrowserEvents *events);
    QString storagePath() const;
    // The process id of the page's render process; 0 while there is none.
    qint64 renderProcessId() const;
    // The page itself, for the tests that look into it.
    QWebEnginePage *page() const { return m_page; }
    // The world the program's own scripts live in: the page object and the
    // page script, which the page's own scripts cannot see.
    static quint32 programWorld();

    bool exists() const override;
    void loadUrl(const QString &url) override;
    void sendPageCommand(const QJsonObject &command) override;
    QString url() const override;
    void reload() override;
    void goBack() override;
    void setResourceFilter(const QStringList &prefixes) override;

signals:
    // The first page, the blank one, has loaded: from now on a site can be
    // asked for. Once.
    void firstPageLoaded();

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void keepPageVisible(bool visible);
    QString injectedScript() const;

    QString m_storagePath;
    QString m_token;
    bool m_firstPageLoaded = false;
    QString m_deferredUrl;
    QString m_injectedScript;
    IBrowserEvents *m_events = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    BridgeObject *m_bridge = nullptr;
    QPointer<QWebEngineView> m_view;
    // Deleted after the page, when the page has a profile of its own.
    std::unique_ptr<QWebEngineProfile> m_ownProfile;
};
