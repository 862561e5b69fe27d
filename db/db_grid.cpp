/*
 * Sets up a table view over a RowsModel so that whole rows are picked one at a time and never
 * edited, then applies the column widths that are asked for.
 */
#include "db/db_grid.h"

#include "core/item_views.h"
#include "db/rows_model.h"

#include <QTableView>

void bindGrid(QTableView *grid, RowsModel *model, const std::vector<GridColumn> &widths)
{
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColumnFitter *fitter = fitColumns(grid);
    // Old fixed widths are cleared first so a rebound grid keeps none from an earlier model;
    // fields the model lacks (column -1) or zero widths are skipped.
    fitter->clearFixedWidths();
    for (const GridColumn &w : widths) {
        const int column = model->column(w.field);
        if (column >= 0 && w.width > 0)
            fitter->setFixedWidth(column, w.width);
    }
    // Fitted now and again whenever the model is refilled.
    fitter->fit();
}
