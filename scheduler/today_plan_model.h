#pragma once
// Today's plan as the window's grid shows it: read only, one row per programme, the columns
// the user knows (name, start, end, what plays, play mode, duration, state, volume). Fed by
// the bell core's planChanged() signal; nothing here reads the database.
//
// Thread ownership: lives on the window's thread.

#include "scheduler/today_plan.h"

#include <QAbstractTableModel>

class TodayPlanModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TodayPlanModel(QObject *parent = nullptr);

    const TodayPlan &plan() const { return plan_; }
    // The entry of a row; nullptr outside the rows.
    const TodayEntry *entryAt(int row) const;
    // The row of an entry; -1 when the plan does not hold it.
    int rowOf(int iid) const { return plan_.indexOf(iid); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public Q_SLOTS:
    // Shows a new plan; rows that keep their key keep their place in a selection.
    void setPlan(const TodayPlan &plan);

private:
    TodayPlan plan_;
};
