#pragma once
// The demo account's own data on the test service: the sign-in, its device groups, its configuration store
// and how the token refresh answers. Thread-safe: tests set it, the service thread reads it.

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

class ServiceAccount {
public:
    // What "/api/refreshToken" answers besides a new valid token (faults come from the service's switches).
    enum class RefreshAnswer { NewToken, EmptyToken, NumericToken, MissingToken };
    using Groups = QList<QPair<int, QString>>;

    static QString demoUser();
    static QString demoPassword();

    void setRefreshAnswer(RefreshAnswer answer);
    RefreshAnswer refreshAnswer() const;
    void setGroups(const Groups& groups);
    Groups groups() const;
    // The group routes' store: a new group takes the next id; false when no group has the id.
    int addGroup(const QString& name);
    bool renameGroup(int id, const QString& name);
    bool removeGroup(int id);
    // While not empty, the group routes refuse with this text and change nothing.
    void setGroupRefusal(const QString& text);
    QString groupRefusal() const;
    void setConfig(const QString& key, const QString& value);
    QString config(const QString& key) const;

    // The user information's tutor code: the address of a picture the service serves, or empty.
    void setTutorCode(bool present);
    bool tutorCode() const;
    // The tutor's picture announces 20000 x 20000 (a small file that decodes to hundreds of megabytes).
    void setOversizedTutorPicture(bool oversized);
    bool oversizedTutorPicture() const;
    // The user information's announcement; none by default, since a client shows it in a modal box.
    void setAnnouncement(const QString& title, const QString& content);
    QPair<QString, QString> announcement() const;

private:
    mutable QMutex m_mutex;
    RefreshAnswer m_refreshAnswer = RefreshAnswer::NewToken;
    Groups m_groups{{1, QStringLiteral("游戏组")}, {2, QStringLiteral("办公组")}};
    QHash<QString, QString> m_config;
    QString m_groupRefusal;
    bool m_tutorCode = true;
    bool m_oversizedTutorPicture = false;
    QPair<QString, QString> m_announcement;
};
