#include "db/db_grid.h"

#include "core/item_views.h"
#include "db/query.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace {

// The proxy between a bound grid and its query.
ColumnSubsetModel *subsetOf(const QTableView *grid)
{
    return qobject_cast<ColumnSubsetModel *>(grid->model());
}

void layoutColumns(QTableView *grid, const std::vector<GridColumn> &columns)
{
    QHeaderView *header = grid->horizontalHeader();
    ColumnFitter *fitter = fitColumns(grid);
    fitter->clearFixedWidths();
    int visualPos = 0;
    for (const GridColumn &col : columns) {
        const int column = gridColumn(grid, col.field);
        if (column < 0)
            continue;
        header->moveSection(header->visualIndex(column), visualPos++);
        if (col.width > 0)
            fitter->setFixedWidth(column, col.width);
    }
    fitter->fit();
}

} // namespace

TQuery *boundQuery(const QTableView *grid)
{
    ColumnSubsetModel *subset = subsetOf(grid);
    return subset ? qobject_cast<TQuery *>(subset->sourceModel()) : nullptr;
}

int gridColumn(const QTableView *grid, const QString &field)
{
    ColumnSubsetModel *subset = subsetOf(grid);
    const TQuery *query = boundQuery(grid);
    if (!query)
        return -1;
    const qsizetype source = query->fieldNames().indexOf(field);
    if (source < 0)
        return -1;
    return subset->proxyColumn(static_cast<int>(source));
}

void bindGrid(QTableView *grid, TQuery *query, const std::vector<GridColumn> &columns)
{
    for (const GridColumn &col : columns)
        query->setFieldLabel(col.field, col.title);
    QStringList shown;
    for (const GridColumn &col : columns)
        shown.append(col.field);
    auto *subset = new ColumnSubsetModel(
        [query, shown](int sourceColumn) { return shown.contains(query->fieldNames().value(sourceColumn)); }, grid);
    subset->setSourceModel(query);
    grid->setModel(subset);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(query, &QAbstractItemModel::modelReset, grid,
                     [grid, columns] { layoutColumns(grid, columns); });
    QObject::connect(query, &TQuery::currentRowChanged, grid, [grid, query](int row) {
        if (row < query->recordCount())
            grid->selectRow(row);
    });
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, query,
                     [query](const QModelIndex &current) {
                         if (current.isValid() && current.row() != query->recNo())
                             query->moveTo(current.row());
                     });
    layoutColumns(grid, columns);
}
