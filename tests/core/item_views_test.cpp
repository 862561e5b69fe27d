// Long texts in grids and lists: elided cells (paths at the start) with the whole text as
// tooltip, columns fitted to their content up to a cap, widths the user gave kept, and
// the column subset that leaves a model's other columns out of the view altogether.

#include "core/item_views.h"
#include "support/program_test.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>

namespace {

const QString longName = QString(60, QChar(0x94C3)) + QStringLiteral("的结尾"); // "铃…铃的结尾"
const QString longPath = QStringLiteral("/home/office/音乐/") + QString(40, QChar(0x97F3)) + QStringLiteral("/上课铃.mp3");

class ItemViews : public ::testing::Test
{
protected:
    // The view needs the application, which the first test of a run may have to make.
    static void SetUpTestSuite() { ensureTestApplication(); }

    void SetUp() override
    {
        model.setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("节目名称"), QStringLiteral("文件")});
        model.appendRow({new QStandardItem(QStringLiteral("08:00:00")), new QStandardItem(longName),
                         new QStandardItem(longPath)});
        view.setModel(&model);
        view.resize(700, 200);
    }

    // The tooltip the view shows for a cell, as a hovering mouse asks for it.
    QString tooltipAt(int row, int column)
    {
        QToolTip::hideText();
        const QRect cell = view.visualRect(model.index(row, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    QStandardItemModel model{0, 3};
    QTableView view;
};

TEST_F(ItemViews, LongCellsAreElidedWithTheWholeTextAsTooltipPathsShowingTheirEnd)
{
    ColumnFitter *fitter = fitColumns(&view);
    view.show();
    auto *delegate = qobject_cast<ElidingItemDelegate *>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(ElidingItemDelegate::elideModeFor(longPath), Qt::ElideLeft);
    EXPECT_EQ(ElidingItemDelegate::elideModeFor(QStringLiteral("C:\\铃声\\a.mp3")), Qt::ElideLeft);
    EXPECT_EQ(ElidingItemDelegate::elideModeFor(longName), Qt::ElideRight);
    EXPECT_EQ(ElidingItemDelegate::elideModeFor(QStringLiteral("http://127.0.0.1/a.mp3")), Qt::ElideRight);

    // The long texts got the capped width and are cut; the short one fits whole.
    EXPECT_EQ(view.columnWidth(1), fitter->maxWidth());
    EXPECT_EQ(view.columnWidth(2), fitter->maxWidth());
    EXPECT_LT(view.columnWidth(0), fitter->maxWidth());
    EXPECT_EQ(tooltipAt(0, 1), longName);
    EXPECT_EQ(tooltipAt(0, 2), longPath);
    QStyleOptionViewItem cell;
    cell.initFrom(&view);
    cell.rect = view.visualRect(model.index(0, 0));
    EXPECT_FALSE(delegate->isElided(cell, model.index(0, 0), &view)) << "a text that fits is whole, no tooltip";
    cell.rect = view.visualRect(model.index(0, 1));
    EXPECT_TRUE(delegate->isElided(cell, model.index(0, 1), &view));

    // A list never grows wider than itself: a long item is elided, not scrolled.
    QListWidget list;
    list.setItemDelegate(new ElidingItemDelegate(&list));
    list.resize(200, 100);
    list.addItem(longPath);
    list.show();
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.widget = &list;
    EXPECT_LE(list.itemDelegate()->sizeHint(option, list.model()->index(0, 0)).width(), list.viewport()->width());
}

TEST_F(ItemViews, ColumnsFitTheirContentAgainButKeepWidthsGivenOrSetByTheUser)
{
    ColumnFitter *fitter = fitColumns(&view, {120, true});
    view.show();
    EXPECT_EQ(view.columnWidth(1), 120);
    EXPECT_TRUE(view.horizontalHeader()->stretchLastSection());

    // In a narrow view the others give up width, so the last column keeps its room on screen.
    view.resize(280, 200);
    QApplication::processEvents();
    EXPECT_LE(view.columnWidth(0) + view.columnWidth(1) + 120, view.viewport()->width());
    view.resize(700, 200);
    QApplication::processEvents();
    EXPECT_EQ(view.columnWidth(1), 120) << "wide again: the cap is the only limit";

    // The user drags the border of the name column; a width of its own for the time column.
    QHeaderView *header = view.horizontalHeader();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), header->viewport()->mapToGlobal(QPointF(1, 1)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    header->resizeSection(1, 77);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), header->viewport()->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
    fitter->setFixedWidth(0, 95);

    // New rows arrive: the columns are fitted again, except those two.
    model.appendRow({new QStandardItem(QStringLiteral("09:00:00")), new QStandardItem(QStringLiteral("短")),
                     new QStandardItem(QStringLiteral("/a.mp3"))});
    EXPECT_TRUE(fitter->userSized(1));
    EXPECT_EQ(view.columnWidth(1), 77);
    EXPECT_EQ(view.columnWidth(0), 95);
}

TEST(ColumnSubset, ShowsOnlyTheAcceptedColumnsInTheSourceOrder)
{
    QStandardItemModel source(2, 4);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            source.setItem(r, c, new QStandardItem(QStringLiteral("%1:%2").arg(r).arg(c)));
    ColumnSubsetModel subset([](int c) { return c == 1 || c == 3; });
    subset.setSourceModel(&source);
    EXPECT_EQ(subset.columnCount(), 2);
    EXPECT_EQ(subset.rowCount(), 2);
    EXPECT_EQ(subset.index(1, 0).data().toString(), QStringLiteral("1:1"));
    EXPECT_EQ(subset.index(1, 1).data().toString(), QStringLiteral("1:3"));
    EXPECT_EQ(subset.proxyColumn(3), 1);
    EXPECT_EQ(subset.proxyColumn(2), -1);
}

} // namespace
