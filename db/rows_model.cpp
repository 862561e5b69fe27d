/*
 * Holds the rows and keys given to setRows and serves them to a grid. Lookups by field go through
 * column(), a linear, case-sensitive search. Readers return an empty value instead of failing when
 * a row or field is out of range.
 */
#include "db/rows_model.h"

RowsModel::RowsModel(QList<Column> columns, QObject *parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns))
{}

void RowsModel::setRows(QList<QVariantList> rows, QList<int> keys)
{
    beginResetModel();
    rows_ = std::move(rows);
    keys_ = std::move(keys);
    endResetModel();
}

int RowsModel::key(int row) const
{
    // keys may be shorter than rows, or empty as after clear(); a row without a key reads 0.
    return row >= 0 && row < keys_.size() ? keys_.at(row) : 0;
}

int RowsModel::rowOf(int key) const
{
    return int(keys_.indexOf(key));
}

QVariant RowsModel::value(int row, const QString &field) const
{
    const int c = column(field);
    if (row < 0 || row >= rows_.size() || c < 0)
        return {};
    // QVariantList::value gives an empty value when a row holds fewer values than there are
    // columns.
    return rows_.at(row).value(c);
}

int RowsModel::column(const QString &field) const
{
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_.at(c).field == field)
            return c;
    return -1;
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= columns_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole)
        return rows_.at(index.row()).value(index.column());
    return {};
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < columns_.size()
        && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columns_.at(section).title;
    // Vertical headers and other roles fall back to the base class's default numbering.
    return QAbstractTableModel::headerData(section, orientation, role);
}
