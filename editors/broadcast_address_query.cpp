/*
 * Builds the address picker from a list of broadcast records copied into a two-column RowsModel,
 * one row each; after exec the caller reads the pick through chosenAddress. Enter and Return on
 * the grid are caught by an event filter and routed, like a double-click, through DBGrid1DblClick,
 * which accepts only when there are rows.
 */
#include "editors/broadcast_address_query.h"

#include "db/db_grid.h"
#include "db/rows_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFormgbcx::TFormgbcx(const QList<Broadcast> &addresses, QWidget *parent)
    : QDialog(parent),
      model_(new RowsModel(
          {{QStringLiteral("bt"), QStringLiteral("标题")}, {QStringLiteral("strwz"), QStringLiteral("广播网址")}},
          this))
{
    setObjectName(QStringLiteral("Formgbcx"));
    setWindowTitle(QStringLiteral("广播网址查询"));
    resize(520, 320);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("广播网址"));
    QList<QVariantList> rows;
    // Each row's values follow the model's column order, bt then strwz.
    for (const Broadcast &b : addresses)
        rows.append({b.bt, b.strwz});
    model_->setRows(rows);
    bindGrid(DBGrid1, model_, {{QStringLiteral("bt"), 213}, {QStringLiteral("strwz"), 258}});
    // The first row is made current so that Enter or "确定" on an untouched grid picks it.
    if (model_->rowCount() > 0)
        DBGrid1->setCurrentIndex(model_->index(0, 0));
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });

    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(buttons);
}

void TFormgbcx::DBGrid1DblClick()
{
    if (model_->rowCount() > 0)
        accept();
}

QString TFormgbcx::chosenAddress() const
{
    // With no current index, row 0 is read.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    return model_->value(row, QStringLiteral("strwz")).toString();
}

bool TFormgbcx::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            DBGrid1DblClick();
            // Returning true consumes the key so the grid does not also handle it.
            return true;
        }
    }
    // Every other event on the grid or on other watched objects goes on to the default handling.
    return QDialog::eventFilter(watched, event);
}
