/*
 * Shows a TodayPlan as an eight-column table for the window. The columns table gives each column's
 * title and field() reads the matching value from an entry. data() adds the problem tooltip and
 * the orange state colour, and setPlan either updates cells in place or resets the model.
 */
#include "scheduler/today_plan_model.h"

#include <QColor>

#include <array>

namespace {

struct Column
{
    const char *field;
    const char *title;
};

// This order must match the case numbers in field() and the state column index 6 used in data().
const std::array<Column, 8> columns = {{
    {"jmmc", "节目名称"},
    {"kssj", "开始时间"},
    {"jssj", "结束时间"},
    {"wjpath", "歌曲列表或歌曲或文件夹"},
    {"bffs", "播放方式"},
    {"bfsc", "播放时长"},
    {"bfzt", "播放状态"},
    {"yldx", "音量(%)"},
}};

QVariant field(const TodayEntry &e, int column)
{
    switch (column) {
    case 0: return e.jmmc;
    case 1: return e.kssj;
    case 2: return e.jssj;
    case 3: return e.wjpath;
    case 4: return e.bffs;
    case 5: return e.bfsc;
    case 6: return e.bfzt;
    case 7: return e.yldx;
    default: return {};
    }
}

} // namespace

TodayPlanModel::TodayPlanModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    setObjectName(QStringLiteral("todayPlanModel"));
}

const TodayEntry *TodayPlanModel::entryAt(int row) const
{
    if (row < 0 || row >= plan_.entries.size())
        return nullptr;
    return &plan_.entries.at(row);
}

int TodayPlanModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(plan_.entries.size());
}

int TodayPlanModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns.size());
}

QVariant TodayPlanModel::data(const QModelIndex &index, int role) const
{
    const TodayEntry *e = entryAt(index.row());
    if (!e || index.column() < 0 || index.column() >= int(columns.size()))
        return {};
    // Column 6 is bfzt, the state column.
    const bool state = index.column() == 6;
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return field(*e, index.column());
    if (role == Qt::ToolTipRole)
        return state && !e->problem.isEmpty() ? QVariant(e->problem) : field(*e, index.column());
    // A programme that played in part (songs of its list missing) shows its state in orange;
    // one that could not be played at all, or played without a sound, is red (the grid's row
    // delegate).
    if (role == Qt::ForegroundRole && state && !e->problem.isEmpty() && e->bfzt != QStringLiteral("未能播放")
        && e->bfzt != QStringLiteral("播放无声"))
        return QColor(0xd0, 0x70, 0x00);
    return {};
}

QVariant TodayPlanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromUtf8(columns[size_t(section)].title);
    return {};
}

void TodayPlanModel::setPlan(const TodayPlan &plan)
{
    // Same rows (the usual case: a mark changed): cells change in place and the selection stays.
    bool sameRows = plan.entries.size() == plan_.entries.size();
    // Rows count as the same only when the count and each key match in order; a reordered or
    // replaced entry forces a reset.
    for (int i = 0; sameRows && i < plan.entries.size(); ++i)
        sameRows = plan.entries.at(i).iid == plan_.entries.at(i).iid;
    if (sameRows) {
        plan_ = plan;
        // An empty plan emits nothing, since index(-1, ...) would be invalid.
        if (!plan_.entries.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    // A reset makes views drop rows and any selection that no longer exist.
    beginResetModel();
    plan_ = plan;
    endResetModel();
}
