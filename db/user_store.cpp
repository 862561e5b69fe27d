/*
 * Implements the account store on web_users through the shared tables, plus the conversions
 * between UserRole and its stored text and its displayed label. Every reader maps rows through one
 * helper, so an unknown role text reads as view. save runs its existence check and its writes in
 * one transaction, and each writer emits changed() once its statements return, even when no row
 * was touched.
 */
#include "db/user_store.h"

#include "db/sql_catalogue.h"

namespace {

// Columns are read by name, so a missing column gives a null value: iid 0 and empty strings.
QList<UserAccount> accounts(const StatementResult &r)
{
    QList<UserAccount> out;
    for (size_t row = 0; row < r.rows.size(); ++row) {
        UserAccount a;
        a.iid = columnValue(r, row, QStringLiteral("iid")).toInt();
        a.name = columnValue(r, row, QStringLiteral("name")).toString();
        // A role this program does not know gives the least rights.
        a.role = roleFromText(columnValue(r, row, QStringLiteral("role")).toString()).value_or(UserRole::view);
        a.hash = columnValue(r, row, QStringLiteral("hash")).toString();
        // The stored column is named token, but it holds the hash, never the token itself.
        a.tokenHash = columnValue(r, row, QStringLiteral("token")).toString();
        out.append(a);
    }
    return out;
}

} // namespace

// Matching is exact and case-sensitive: "Admin" or " admin" gives nullopt.
std::optional<UserRole> roleFromText(const QString &text)
{
    if (text == QLatin1String("admin"))
        return UserRole::admin;
    if (text == QLatin1String("edit"))
        return UserRole::edit;
    if (text == QLatin1String("view"))
        return UserRole::view;
    return std::nullopt;
}

QString roleText(UserRole role)
{
    switch (role) {
    case UserRole::admin: return QStringLiteral("admin");
    case UserRole::edit: return QStringLiteral("edit");
    // view breaks out to the return after the switch, which also covers a value outside the three
    // enumerators.
    case UserRole::view: break;
    }
    return QStringLiteral("view");
}

QString roleLabel(UserRole role)
{
    switch (role) {
    case UserRole::admin: return QStringLiteral("管理");
    case UserRole::edit: return QStringLiteral("编辑");
    // As in roleText, view and any unlisted value end at the "查看" return below.
    case UserRole::view: break;
    }
    return QStringLiteral("查看");
}

QList<UserAccount> UserStore::users()
{
    return accounts(source_.select(Tables::shared, Sql::selectUsers));
}

std::optional<UserAccount> UserStore::user(const QString &name)
{
    const QList<UserAccount> found =
        accounts(source_.select(Tables::shared, Sql::selectUserByName, {{QStringLiteral("name"), name}}));
    if (found.isEmpty())
        return std::nullopt;
    // When more rows share the name, the first in the statement's order is taken.
    return found.front();
}

std::optional<UserAccount> UserStore::userByToken(const QString &tokenHash)
{
    // An empty hash is refused before any query, so users stored with an empty tokenHash, those
    // without a token, are never matched.
    if (tokenHash.isEmpty())
        return std::nullopt;
    const QList<UserAccount> found =
        accounts(source_.select(Tables::shared, Sql::selectUserByToken, {{QStringLiteral("token"), tokenHash}}));
    if (found.isEmpty())
        return std::nullopt;
    return found.front();
}

void UserStore::save(const QString &name, UserRole role, const QString &hash)
{
    source_.inTransaction([&] {
        const StatementParams byName{{QStringLiteral("name"), name}};
        // Checking and writing in one transaction means that if the password update fails, the
        // role update is rolled back with it.
        if (source_.select(Tables::shared, Sql::selectUserByName, byName).rows.empty()) {
            source_.change(Tables::shared, Sql::insertUser,
                           {{QStringLiteral("name"), name},
                            {QStringLiteral("role"), roleText(role)},
                            {QStringLiteral("hash"), hash}});
        } else {
            // An existing user gets two updates, role then password hash; a new one gets a single
            // insert carrying both.
            source_.change(Tables::shared, Sql::updateUserRole,
                           {{QStringLiteral("name"), name}, {QStringLiteral("role"), roleText(role)}});
            source_.change(Tables::shared, Sql::updateUserPassword,
                           {{QStringLiteral("name"), name}, {QStringLiteral("hash"), hash}});
        }
    });
    Q_EMIT changed();
}

bool UserStore::remove(const QString &name)
{
    // n is the number of rows deleted; changed() is emitted even when it is zero.
    const int n = source_.change(Tables::shared, Sql::deleteUser, {{QStringLiteral("name"), name}});
    Q_EMIT changed();
    return n > 0;
}

void UserStore::setTokenHash(const QString &name, const QString &tokenHash)
{
    // An empty tokenHash is stored as given, and userByToken then never finds that user.
    source_.change(Tables::shared, Sql::updateUserToken,
                   {{QStringLiteral("name"), name}, {QStringLiteral("token"), tokenHash}});
    Q_EMIT changed();
}
