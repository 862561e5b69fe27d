#pragma once
// The broadcast addresses (b_gbb): network sources with a title, kept for the programme
// dialog's address picker. A shared table (see StoreSource).
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/store_source.h"

#include <QList>
#include <QObject>
#include <QString>

struct Broadcast
{
    int iid = 0;
    QString bt;    // title
    QString strwz; // address
};

class BroadcastStore : public QObject
{
    Q_OBJECT
public:
    explicit BroadcastStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    // By title.
    QList<Broadcast> broadcasts();
    void add(const QString &bt, const QString &strwz);
    void remove(int iid);

Q_SIGNALS:
    void changed();

private:
    StoreSource &source_;
};
