/*
 * Lists, adds and removes broadcast addresses in the shared table through the StoreSource it
 * references; each row is mapped to a Broadcast by column name, and changed is emitted only after
 * the source's change call returns, so a throwing change emits nothing.
 */
#include "db/broadcast_store.h"

#include "db/sql_catalogue.h"

QList<Broadcast> BroadcastStore::broadcasts()
{
    const StatementResult r = source_.select(Tables::shared, Sql::selectBroadcasts);
    QList<Broadcast> out;
    for (size_t row = 0; row < r.rows.size(); ++row)
        out.append({columnValue(r, row, QStringLiteral("iid")).toInt(), columnValue(r, row, QStringLiteral("bt")).toString(),
                    columnValue(r, row, QStringLiteral("strwz")).toString()});
    return out;
}

void BroadcastStore::add(const QString &bt, const QString &strwz)
{
    source_.change(Tables::shared, Sql::insertBroadcast, {{QStringLiteral("bt"), bt}, {QStringLiteral("strwz"), strwz}});
    Q_EMIT changed();
}

void BroadcastStore::remove(int iid)
{
    source_.change(Tables::shared, Sql::deleteBroadcast, {{QStringLiteral("iid"), iid}});
    Q_EMIT changed();
}
