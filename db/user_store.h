#pragma once
// The web console's accounts (web_users): a name, a role, the password's slow salted hash and
// the hash of the user's API token. A shared table: with a timetable server the accounts live
// there (see StoreSource), so every player's console knows the same users. Neither a password
// nor a token is ever stored or returned in plain text; callers hash them first.
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/store_source.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The three roles, weakest first: view (查看), edit (编辑), admin (管理).
enum class UserRole { view = 0, edit = 1, admin = 2 };

// "admin", "edit", "view"; nullopt for any other text.
std::optional<UserRole> roleFromText(const QString &text);
QString roleText(UserRole role);
// "管理", "编辑", "查看".
QString roleLabel(UserRole role);

struct UserAccount
{
    int iid = 0;
    QString name;
    UserRole role = UserRole::view;
    QString hash;      // the password's hash string
    QString tokenHash; // hex SHA-256 of the API token; empty when the user has none
};

class UserStore : public QObject
{
    Q_OBJECT
public:
    explicit UserStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    QList<UserAccount> users();
    std::optional<UserAccount> user(const QString &name);
    std::optional<UserAccount> userByToken(const QString &tokenHash);
    // Adds a user, or gives an existing one this role and password hash.
    void save(const QString &name, UserRole role, const QString &hash);
    // False when there was no such user.
    bool remove(const QString &name);
    void setTokenHash(const QString &name, const QString &tokenHash);

Q_SIGNALS:
    void changed();

private:
    StoreSource &source_;
};
