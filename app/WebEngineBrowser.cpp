#include "app/WebEngineBrowser.h"

#include "app/BridgeObject.h"
#include "engine/IBrowserEvents.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <utility>

namespace {
// The world the program's scripts and the page object live in: the page's
// own scripts share the document but not this world.
constexpr quint32 kProgramWorld = QWebEngineScript::ApplicationWorld;
const QString bridgeObjectName = QStringLiteral("orvaneBridge");

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The map sites draw their result lists from timers and animation frames.
// Chromium slows the timers of pages it takes for background pages and lowers
// their processes' priority. The page a run drives is kept visible (see
// keepPageVisible, the window's placing of the view and the unattended run's
// off-screen view); these switches cover any moment it is not. They are read when the engine starts, that is
// when the first profile is made.
void keepBackgroundPagesAwake()
{
    static const QByteArrayList switches { "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding" };
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArrayList given = flags.simplified().split(' ');
    for (const QByteArray &name : switches) {
        if (!given.contains(name))
            flags += ' ' + name;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// 128 random bits from the system source: what a relayed message must carry.
QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}
} // namespace

QWebEngineProfile *WebEngineBrowser::makeProfile(const QString &storagePath, QObject *parent)
{
    const QString path = storagePath.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("cache"))
                                               : QDir(storagePath).absolutePath();
    QDir().mkpath(path);
    keepBackgroundPagesAwake();
    auto *profile = new QWebEngineProfile(QStringLiteral("orvane"), parent);
    profile->setPersistentStoragePath(path);
    profile->setCachePath(path);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

WebEngineBrowser::WebEngineBrowser(const QString &storagePath, QObject *parent)
    : WebEngineBrowser(makeProfile(storagePath, nullptr), parent)
{
    // This page's own profile goes with it, after the page.
    m_ownProfile.reset(m_profile);
}

WebEngineBrowser::WebEngineBrowser(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
    , m_storagePath(profile->persistentStoragePath())
    , m_token(newToken())
    , m_profile(profile)
{
    m_page = new QWebEnginePage(m_profile, this);

    QWebEngineScript script;
    script.setName(QStringLiteral("orvane-app"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(kProgramWorld);
    script.setRunsOnSubFrames(true);
    m_injectedScript = injectedScript();
    script.setSourceCode(m_injectedScript);
    m_page->scripts().insert(script);

    m_bridge = new BridgeObject(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(bridgeObjectName, m_bridge);
    m_page->setWebChannel(m_channel, kProgramWorld);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::onLoadingChanged);
    connect(m_page, &QWebEnginePage::visibleChanged, this, &WebEngineBrowser::keepPageVisible);
    connect(
        m_page, &QWebEnginePage::loadFinished, this,
        [this] {
            m_firstPageLoaded = true;
            // A site asked for while the first, blank page was on its way
            // would load without telling it did: it is asked for now.
            if (!m_deferredUrl.isEmpty())
                m_page->load(QUrl(std::exchange(m_deferredUrl, QString())));
            emit firstPageLoaded();
        },
        Qt::SingleShotConnection);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            if (!m_events)
                return;
            static const char *const kinds[]
                = { "ended normally", "ended abnormally", "crashed", "was killed" };
            const int kind = int(status);
            m_events->pageProcessEnded(QStringLiteral("the render process %1 (exit code %2)")
                                           .arg(QLatin1String(kind >= 0 && kind < 4 ? kinds[kind] : "ended"))
                                           .arg(exitCode));
        });

    m_view = new QWebEngineView();
    m_view->setPage(m_page);
    m_page->setVisible(true);
    m_page->setUrl(QUrl(QStringLiteral("about:blank")));
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The page must go before its profile, and the view must not outlive
    // the page it shows.
    delete m_view.data();
    delete m_page;
    m_page = nullptr;
}

QWidget *WebEngineBrowser::widget() const
{
    return m_view.data();
}

void WebEngineBrowser::setEvents(IBrowserEvents *events)
{
    m_events = events;
    m_bridge->setEvents(events);
}

qint64 WebEngineBrowser::renderProcessId() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

QString WebEngineBrowser::storagePath() const
{
    return m_storagePath;
}

bool WebEngineBrowser::exists() const
{
    return m_page != nullptr;
}

void WebEngineBrowser::loadUrl(const QString &url)
{
    if (!m_firstPageLoaded) {
        m_deferredUrl = url;
        return;
    }
    m_page->load(QUrl(url));
}

bool WebEngineBrowser::hasLoadedFirstPage() const
{
    return m_firstPageLoaded;
}

void WebEngineBrowser::sendPageCommand(const QJsonObject &command)
{
    m_bridge->sendCommand(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
}

quint32 WebEngineBrowser::programWorld()
{
    return kProgramWorld;
}

QString WebEngineBrowser::url() const
{
    return m_page->url().toString();
}

void WebEngineBrowser::reload()
{
    m_page->triggerAction(QWebEnginePage::Reload);
}

void WebEngineBrowser::goBack()
{
    // triggerAction(Back) does nothing while the view is not shown.
    m_page->history()->back();
}

void WebEngineBrowser::setResourceFilter(const QStringList &prefixes)
{
    m_bridge->setResourcePrefixes(prefixes);
}

void WebEngineBrowser::keepPageVisible(bool visible)
{
    // A hidden page runs its timers slowly and its animation frames not at
    // all, and the sites paint their lists from those. The view is kept
    // shown (the window lays it under its list, an unattended run shows it
    // off-screen); when it is hidden all the same (the window minimised), the
    // page is told it is still seen. Not from inside the view's own change,
    // which would override it again.
    if (visible)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_page && !m_page->isVisible())
                m_page->setVisible(true);
        },
        Qt::QueuedConnection);
}

void WebEngineBrowser::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && m_page) {
        // The first document of a render process started again after its
        // predecessor died sometimes comes without the page object the
        // document-creation script makes; the same script, in the same world
        // of the program's own, makes it now. Queued before the load end, so
        // the drivers' first scripts find it.
        m_page->runJavaScript(
            QStringLiteral("if (typeof app === 'undefined') {\n") + m_injectedScript + QStringLiteral("\n}"),
            kProgramWorld);
    }
    if (!m_events)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_events->loadEnd(QString(), 200);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error still shows the server's page; other failures show an
        // error page. Either way a document has ended loading.
        m_events->loadEnd(QString(),
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ? info.errorCode() : 0);
        break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A navigation cut short by another one ends no document.
        break;
    }
}

QString WebEngineBrowser::injectedScript() const
{
    // The gui resources live in a static library; without a reference the
    // linker may leave them out of a program that has no main window.
    Q_INIT_RESOURCE(gui);
    QString source = readResource(QStringLiteral(":/gui/bridge.js"));
    source.replace(QStringLiteral("/*@QWEBCHANNEL_JS@*/"),
        readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    source.replace(QStringLiteral("@ORVANE_TOKEN@"), m_token);
    source.replace(QStringLiteral("@ORVANE_BRIDGE@"), bridgeObjectName);
    // The page script reads the sites' pages; it lives beside the page object.
    return source + QLatin1Char('\n') + readResource(QStringLiteral(":/gui/page.js"));
}
