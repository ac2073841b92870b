/*
 * Wires up the player, source, listener and display on construction and leaves starting to the
 * caller.
 */
#include "phonesession.h"

// The source takes the player's id, so the player must be created first.
PhoneSession::PhoneSession(const PhoneInfo& phone, QSize displaySize, bool reconnectable)
    : m_display(displaySize)
    , m_player(std::make_unique<SWPlayer>())
    , m_source(std::make_shared<SWDataSource>(m_player->getId(), &m_events))
{
    m_source->setLoginParams(phone.host.toStdString().c_str(), phone.port, 0, phone.key.toStdString().c_str(),
                             phone.id.toStdString().c_str(), 0);
    m_source->setReconnectable(reconnectable);
    m_source->setPlayParams("", -1, 0, 0, 5, 0, 0, 0, 5, 5, 1, 1, 0);
    m_source->setBusinessType(1);
    m_player->setDataSource(m_source);
    m_player->setDisplay(&m_display);
}

void PhoneSession::stopAndClose()
{
    // Closing first would count notifications that arrive during stop() as late.
    m_player->stop();
    m_events.close();
    m_display.close();
}
