#pragma once
// Binds a grid to a query object: the grid shows the query's rows and only the listed
// fields, in the listed order, with the listed titles, whole rows selected. The other
// fields of the query are not columns of the grid at all (a proxy leaves them out), so
// assistive technology never announces them. A field with a width starts at it; the
// others start as wide as their content up to a cap, long texts elided (paths at the
// start) with the whole text as tooltip, every column resizable by the user. The layout
// is re-applied whenever the query is reopened (its columns may come in another order).
// The grid's current row and the query's current row follow each other.

#include <QString>

#include <utility>
#include <vector>

class QTableView;
class TQuery;

struct GridColumn
{
    QString field;
    QString title;
    int width = 0; // pixels; 0: as wide as the content, up to the cap
};

void bindGrid(QTableView *grid, TQuery *query, const std::vector<GridColumn> &columns);

// The query a grid was bound to; null for another grid.
TQuery *boundQuery(const QTableView *grid);

// The grid's column that shows `field` of the query bound to it; -1 when it shows none.
int gridColumn(const QTableView *grid, const QString &field);
