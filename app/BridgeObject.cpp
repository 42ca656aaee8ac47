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

void BridgeObject::post(const QString &name, const QVariant &args)
{
    if (!m_events || name.isEmpty())
        return;
    QStringList texts;
    const QVariantList list = args.toList();
    for (int i = 0; i < list.size() && i < maxArguments; ++i)
        texts.append(list.at(i).toString());
    m_events->processMessage(name, texts);
}

void BridgeObject::frameLoaded(const QString &frameId)
{
    if (m_events && !frameId.isEmpty())
        m_events->loadEnd(frameId, 200);
}

void BridgeObject::resource(const QString &url)
{
    if (m_events && !url.isEmpty())
        m_events->resourceResponse(url);
}
