#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class IBrowserEvents;

// The native end of the web channel. The injected page script calls these in
// the order the page made its app calls, relaying those of sub-frames, and
// each call goes straight to the events sink on the UI thread.
class BridgeObject : public QObject
{
    Q_OBJECT
    // Beginnings of the resource addresses (without scheme) that the page
    // passes on; the page sees changes through the channel.
    Q_PROPERTY(QStringList resourcePrefixes READ resourcePrefixes NOTIFY resourcePrefixesChanged)

public:
    explicit BridgeObject(QObject *parent = nullptr);

    void setEvents(IBrowserEvents *events);
    QStringList resourcePrefixes() const;
    void setResourcePrefixes(const QStringList &prefixes);
    // A command for the page script (JSON), delivered as the data of the
    // `command` signal, which the page script listens to.
    void sendCommand(const QString &json);

    // One app.* call: a message name, up to three text arguments, and the
    // origin of the frame the call was made in.
    Q_INVOKABLE void post(const QString &name, const QVariant &args, const QString &origin);
    // The load of a sub-frame's document has ended.
    Q_INVOKABLE void frameLoaded(const QString &frameId);
    // The page has received a resource with this full address.
    Q_INVOKABLE void resource(const QString &url);

signals:
    void resourcePrefixesChanged();
    void command(const QString &json);

private:
    IBrowserEvents *m_events = nullptr;
    QStringList m_resourcePrefixes;
};
