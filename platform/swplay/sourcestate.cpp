/*
 * Copies the login whole under the mutex, so a reader never gets a mix of old and new fields.
 */
#include "sourcestate.h"

void SourceState::setLogin(const Login& login)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_login = login;
}

SourceState::Login SourceState::login() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_login;
}
