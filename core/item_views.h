#pragma once
// Grids and lists that stay readable whatever their texts: cells too narrow for their text
// show it elided, a path at its start so the file name stays in view, with the whole text
// as the cell's tooltip; columns start as wide as their content up to a cap, the user can
// still resize them, and a column the user resized keeps its width when the rows change.
// Also the proxy that shows only some columns of a model, so that columns the user never
// sees are not announced to assistive technology either.
//
// Any QTableView (or QListView, for the delegate) can take these; the database grids get
// them through bindGrid().

#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

// True when `text` reads as a file system path: absolute ("/…"), in the home folder
// ("~/…") or a drive path of the Windows program ("C:\…").
bool looksLikePath(const QString &text);

// Elides a cell's text that does not fit (paths at the start, anything else at the end)
// and shows the whole text as the tooltip of an elided cell. In a QListView an item is
// never wider than the view, so a long item is elided instead of scrolled.
class ElidingItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ElidingItemDelegate(QObject *parent = nullptr);

    // How a text that does not fit is cut: a path at its start, anything else at its end.
    static Qt::TextElideMode elideModeFor(const QString &text);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Whether the cell's text is cut when drawn in `option` (tests and tooltips ask).
    bool isElided(const QStyleOptionViewItem &option, const QModelIndex &index, const QWidget *view) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

struct ColumnFit
{
    // The widest a column grows to fit its content, in pixels; 0: twenty CJK characters
    // of the view's font.
    int maxWidth = 0;
    // The last visible column takes the width left over (it stays resizable); the others
    // give up width, widest first, so that it keeps room in the view.
    bool stretchLast = false;
};

// Sizes the visible columns of one table view to their content, capped, whenever its model
// is reset or gets rows; a column with a width of its own (setFixedWidth) or one the user
// resized by hand keeps it. Made by fitColumns(); owned by the view.
class ColumnFitter : public QObject
{
    Q_OBJECT
public:
    ColumnFitter(QTableView *view, ColumnFit fit);

    void setFit(ColumnFit fit) { fit_ = fit; }
    // A column that starts at `width` instead of its content's width (-1: content again).
    void setFixedWidth(int logicalColumn, int width);
    void clearFixedWidths() { fixed_.clear(); }
    // Fits the columns now.
    void fit();
    int maxWidth() const;
    bool userSized(int logicalColumn) const { return userSized_.contains(logicalColumn); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchModel();
    // Narrows the widest fitted columns so the last one keeps `room` pixels in the view.
    void leaveRoomForLast(int lastColumn, int room);

    QTableView *view_;
    // Gone first while the view is destroyed (its model may still reset then).
    QPointer<QHeaderView> header_;
    ColumnFit fit_;
    QHash<int, int> fixed_;
    QSet<int> userSized_;
    QObject *watchedModel_ = nullptr;
    bool dragging_ = false;
    bool fitting_ = false;
};

// Gives `view` an eliding delegate (unless its delegate already elides) and a column fitter
// (made once per view; a second call returns the first fitter with the new settings), and
// fits the columns at once.
ColumnFitter *fitColumns(QTableView *view, ColumnFit fit = {});

// The columns of a model that `accept` takes (asked again whenever the model resets), in
// the model's order, rows unchanged. Views over it neither show nor announce the others.
class ColumnSubsetModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ColumnSubsetModel(std::function<bool(int sourceColumn)> accept, QObject *parent = nullptr);

    // The column of this model that shows `sourceColumn`, rows or none; -1 when it is left out.
    int proxyColumn(int sourceColumn) const;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    std::function<bool(int)> accept_;
};
