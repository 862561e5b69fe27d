/*
 * Keeps grid and list cells readable when their text outgrows the column. The delegate chooses per
 * cell where a text is cut and, on a tooltip request, shows the whole of a cut text. The column
 * fitter sizes visible columns to their content under a cap. It refits when the model resets,
 * changes layout or gets rows, and when the viewport is resized if the last column stretches.
 * Columns the user dragged or double-clicked are recorded, and later fits leave them as they are.
 * fitColumns puts both on a view, once per view. ColumnSubsetModel drops source columns through a
 * predicate and maps source columns to its own.
 */
#include "core/item_views.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

// The checks run in order: a leading "/" or "~/", then a drive letter, a colon and either slash.
// So "C:/x" and "D:\x" count as paths, but "C:x" and "C:" do not.
bool looksLikePath(const QString &text)
{
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QStringLiteral("~/")))
        return true;
    // This is compiled once, on the first call. The pattern is anchored, so only the start of the
    // text is tested.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(text).hasMatch();
}

ElidingItemDelegate::ElidingItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

Qt::TextElideMode ElidingItemDelegate::elideModeFor(const QString &text)
{
    // "/home/a/bells/noon.mp3" gives ElideLeft and is drawn as "…noon.mp3". "Morning bell" gives
    // ElideRight.
    return looksLikePath(text) ? Qt::ElideLeft : Qt::ElideRight;
}

void ElidingItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // This is set after the base call, because the base call has just filled in the text that
    // decides the mode. Painting, size hints and isElided all come through here.
    option->textElideMode = elideModeFor(option->text);
}

QSize ElidingItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A list lays its items out as wide as their text and scrolls sideways; capped at the
    // view's width, a long item is elided instead.
    if (const auto *list = qobject_cast<const QListView *>(option.widget))
        size.setWidth(qMin(size.width(), qMax(1, list->viewport()->width())));
    return size;
}

bool ElidingItemDelegate::isElided(const QStyleOptionViewItem &option, const QModelIndex &index,
                                   const QWidget *view) const
{
    // The option is copied because it is const. initStyleOption fills in the index's text and the
    // font metrics used below.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
    // With no view, the application style measures instead.
    const QStyle *style = view ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    // The style keeps a small margin on each side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a text advance of 210, a rect width of 200 and a margin of 3, the test is 210 > 194, so
    // the text is elided.
    return opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width() - 2 * margin;
}

bool ElidingItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // Events other than a tooltip request, and calls without a view, are left to the base class.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A tooltip the model gives wins; otherwise the whole text of a cut cell.
    if (index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isElided(option, index, view)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           option.rect);
    } else {
        // Hiding the tooltip keeps a previous cell's tooltip from lingering over a cell whose text
        // fits.
        QToolTip::hideText();
    }
    // The tooltip event counts as handled in both branches.
    return true;
}

// The fitter is parented to the view, which owns it. Its object name is how fitColumns finds it
// again.
ColumnFitter::ColumnFitter(QTableView *view, ColumnFit fit)
    : QObject(view),
      view_(view),
      header_(view->horizontalHeader()),
      fit_(fit)
{
    setObjectName(QStringLiteral("columnFitter"));
    QHeaderView *header = header_;
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Mouse presses on the header tell a user's drag apart from widths set in code. Resizes of the
    // view's viewport trigger refits.
    header->viewport()->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        // sectionResized also fires for setColumnWidth. A resize counts as the user's only while
        // the left button is down on the header and no fit is running.
        if (dragging_ && !fitting_)
            userSized_.insert(logical);
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int logical) { userSized_.insert(logical); });
    watchModel();
}

void ColumnFitter::setFixedWidth(int logicalColumn, int width)
{
    // Any negative width returns the column to its content width. A width of 0 is stored as a
    // fixed width.
    if (width < 0)
        fixed_.remove(logicalColumn);
    else
        fixed_.insert(logicalColumn, width);
}

int ColumnFitter::maxWidth() const
{
    if (fit_.maxWidth > 0)
        return fit_.maxWidth;
    // This is measured from the view's current font on every call, so it follows font changes.
    return 20 * view_->fontMetrics().horizontalAdvance(QChar(0x6C49)); // "汉"
}

void ColumnFitter::watchModel()
{
    QAbstractItemModel *model = view_->model();
    // The view does not tell the fitter when its model is replaced, so fit() calls this to switch
    // its connections to the new model.
    if (model == watchedModel_)
        return;
    if (watchedModel_)
        disconnect(watchedModel_, nullptr, this, nullptr);
    watchedModel_ = model;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::fit);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::fit);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::fit);
    // Clearing the pointer keeps a later switch from disconnecting a deleted object.
    connect(model, &QObject::destroyed, this, [this] { watchedModel_ = nullptr; });
}

void ColumnFitter::fit()
{
    // The QPointer is null while the view is being destroyed, and the model may still reset then.
    if (!header_)
        return;
    watchModel();
    const QAbstractItemModel *model = view_->model();
    if (!model)
        return;
    // The flag keeps the widths set below from being recorded as the user's.
    fitting_ = true;
    QHeaderView *header = header_;
    const int cap = maxWidth();
    int last = -1;
    int lastContent = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view_->isColumnHidden(c))
            continue;
        // Through the base class, where the content width is public.
        const QAbstractItemView *view = view_;
        const int content = qMax(view->sizeHintForColumn(c), header->sectionSizeHint(c));
        // last becomes the visible column with the highest visual index, even if the user sized
        // it. It is the column that stretches.
        if (last < 0 || header->visualIndex(c) > header->visualIndex(last)) {
            last = c;
            lastContent = content;
        }
        if (userSized_.contains(c))
            continue;
        // A fixed width is used as given, not capped. With a cap of 300, content of 450 gives 300,
        // and a fixed width of 80 gives 80.
        view_->setColumnWidth(c, fixed_.contains(c) ? fixed_.value(c) : qMin(content, cap));
    }
    // This is set on every fit, so a changed setting from setFit takes effect.
    header->setStretchLastSection(fit_.stretchLast);
    if (fit_.stretchLast && last >= 0)
        leaveRoomForLast(last, qMin(lastContent, cap));
    fitting_ = false;
}

void ColumnFitter::leaveRoomForLast(int lastColumn, int room)
{
    QHeaderView *header = header_;
    const int available = view_->viewport()->width();
    int others = 0;
    QList<int> narrowable;
    for (int c = 0; c < header->count(); ++c) {
        if (c == lastColumn || view_->isColumnHidden(c))
            continue;
        others += view_->columnWidth(c);
        if (!userSized_.contains(c) && !fixed_.contains(c))
            narrowable.append(c);
    }
    // With a viewport of 600, other columns of 250, 200 and 100, and a room of 120, the excess is
    // 70. The 250 column, with a floor of 60, gives up all 70 and drops to 180.
    int excess = others + room - available;
    // Widest first, never below the title's width.
    std::sort(narrowable.begin(), narrowable.end(),
              [this](int a, int b) { return view_->columnWidth(a) > view_->columnWidth(b); });
    // Columns the user sized and fixed columns are not narrowed. Whatever excess remains once
    // every other column reaches its floor is left, and the last column gets less than its room.
    for (int c : std::as_const(narrowable)) {
        if (excess <= 0)
            break;
        const int floor = qMax(header->sectionSizeHint(c), header->minimumSectionSize());
        const int give = qMin(excess, view_->columnWidth(c) - floor);
        if (give > 0) {
            view_->setColumnWidth(c, view_->columnWidth(c) - give);
            excess -= give;
        }
    }
}

bool ColumnFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_->viewport()) {
        // A wider or narrower view: the last column's room is measured again.
        if (event->type() == QEvent::Resize && fit_.stretchLast)
            fit();
        return QObject::eventFilter(watched, event);
    }
    // A right or middle press clears dragging_, so only a left-button drag marks a column as the
    // user's.
    if (event->type() == QEvent::MouseButtonPress)
        dragging_ = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    else if (event->type() == QEvent::MouseButtonRelease)
        dragging_ = false;
    // The filter only watches. Events continue to the header and the viewport.
    return QObject::eventFilter(watched, event);
}

ColumnFitter *fitColumns(QTableView *view, ColumnFit fit)
{
    // The check also accepts a subclass of ElidingItemDelegate. A new delegate is parented to the
    // view.
    if (!qobject_cast<ElidingItemDelegate *>(view->itemDelegate()))
        view->setItemDelegate(new ElidingItemDelegate(view));
    view->setTextElideMode(Qt::ElideRight);
    // Without word wrap, a long text stays on one line and is cut rather than wrapped.
    view->setWordWrap(false);
    auto *fitter = view->findChild<ColumnFitter *>(QStringLiteral("columnFitter"), Qt::FindDirectChildrenOnly);
    if (!fitter)
        fitter = new ColumnFitter(view, fit);
    else
        fitter->setFit(fit);
    fitter->fit();
    return fitter;
}

ColumnSubsetModel::ColumnSubsetModel(std::function<bool(int)> accept, QObject *parent)
    : QSortFilterProxyModel(parent),
      accept_(std::move(accept))
{
    // With this off, changes to the source's data do not make the proxy re-sort or re-filter on
    // its own.
    setDynamicSortFilter(false);
}

bool ColumnSubsetModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    // Without a predicate, every column is kept.
    return accept_ ? accept_(sourceColumn) : true;
}

int ColumnSubsetModel::proxyColumn(int sourceColumn) const
{
    if (!sourceModel() || sourceColumn < 0 || sourceColumn >= sourceModel()->columnCount()
        || !filterAcceptsColumn(sourceColumn, QModelIndex()))
        return -1;
    int column = 0;
    // This counts the accepted columns before sourceColumn. If accept keeps even columns, source
    // column 4 maps to 2 and source column 3 maps to -1.
    for (int c = 0; c < sourceColumn; ++c)
        if (filterAcceptsColumn(c, QModelIndex()))
            ++column;
    return column;
}
