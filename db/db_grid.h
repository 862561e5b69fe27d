#pragma once
// Binds a grid to a model of plain rows (db/rows_model.h): the grid shows the model's columns
// in their order with their titles, whole rows selected, one at a time, never edited. A
// column given a width starts at it; the others start as wide as their content up to a cap,
// long texts elided (paths at the start) with the whole text as tooltip, every column
// resizable by the user.

#include <QString>

#include <vector>

class QTableView;
class RowsModel;

struct GridColumn
{
    QString field;
    int width = 0; // pixels; 0: as wide as the content, up to the cap
};

void bindGrid(QTableView *grid, RowsModel *model, const std::vector<GridColumn> &widths = {});
