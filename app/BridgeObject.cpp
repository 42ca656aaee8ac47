#include "app/BridgeObject.h"

#include "engine/IBrowserEvents.h"

#include <QVariant>

namespace {
// A page script could call the channel with anything; the messages of this
// system carry at most three texts.
constexpr int maxArguments = 3;
} // namespace

BridgeObject::BridgeObject(QObject *parent)
    : QObject(parent)
{ }

void BridgeObject::setEvents(IBrowserEvents *events)
{
    m_events = events;
}

QStringList BridgeObject::resourcePrefixes() const
{
    return m_resourcePrefixes;
}

void BridgeObject::setResourcePrefixes(const QStringList &prefixes)
{
    if (prefixes == m_resourcePrefixes)
        return;
    m_resourcePrefixes = prefixes;
    emit resourcePrefixesChanged();
}

void BridgeObject::sendCommand(const QString &json)
{
    emit command(json);
}

void BridgeObject::post(const QString &name, const QVariant &args, const QString &origin)
{
    if (!m_events || name.isEmpty())
        return;
    QStringList texts;
    const QVariantList list = args.toList();
    for (int i = 0; i < list.size() && i < maxArguments; ++i)
        texts.append(list.at(i).toString());
    m_events->processMessage(origin, name, texts);
}

void BridgeObject::frameLoaded(const QString &frameId)
{
    if (m_events && !frameId.isEmpty())
        m_events->loadEnd(frameId, 200);
}

void BridgeObject::resource(const QString &url)
{
    if (!m_events || url.isEmpty())
        return;
    // The page filters already; a page script could still call this directly.
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    const QString place = schemeEnd < 0 ? url : url.mid(schemeEnd + 3);
    for (const QString &prefix : qAsConst(m_resourcePrefixes)) {
        if (place.startsWith(prefix)) {
            m_events->resourceResponse(url);
            return;
        }
    }
}
