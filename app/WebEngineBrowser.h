#pragma once

#include "engine/IBrowser.h"

#include <QObject>
#include <QPointer>
#include <QString>

class BridgeObject;
class IBrowserEvents;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The embedded browser on Qt WebEngine. Every document and frame gets the page
// object `app` from an injected script; its calls, the load ends of all frames
// and the resources the page receives reach the events sink on the UI thread.
class WebEngineBrowser final : public QObject, public IBrowser
{
    Q_OBJECT

public:
    // storagePath: where cookies, local storage and the HTTP cache persist;
    // the program gives AppSettings::profileFolder. Empty means the folder
    // "cache" under the current working directory, which only a test that
    // starts in a folder of its own should rely on.
    explicit WebEngineBrowser(const QString &storagePath = QString(), QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    // The view to place in a window. It stays usable when reparented; this
    // object deletes it on destruction unless its new parent did so first.
    QWidget *widget() const;
    // The sink for load ends, resources and app calls; may be null.
    void setEvents(IBrowserEvents *events);
    QString storagePath() const;
    // The process id of the page's render process; 0 while there is none.
    qint64 renderProcessId() const;

    bool exists() const override;
    void loadUrl(const QString &url) override;
    void executeJavaScript(const QString &script) override;
    void executeJavaScriptInFrame(const QString &frameId, const QString &script) override;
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
    QString m_injectedScript;
    IBrowserEvents *m_events = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    BridgeObject *m_bridge = nullptr;
    QPointer<QWebEngineView> m_view;
};
