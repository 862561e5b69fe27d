#pragma once
// A read-only table of plain values for a grid: named columns with their titles, rows of
// values in column order, and a key per row (its iid). An editor fills it from its store and
// fills it again when the store says it changed; the grid never reads the database.
//
// Thread ownership: the window's thread.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

class RowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString title;
    };

    explicit RowsModel(QList<Column> columns, QObject *parent = nullptr);

    // Replaces the rows (values in column order); `keys` gives each row's key (none: 0).
    void setRows(QList<QVariantList> rows, QList<int> keys = {});
    void clear() { setRows({}); }

    // The key of a row; 0 outside the rows or when it has none.
    int key(int row) const;
    // The row of a key; -1 when no row has it.
    int rowOf(int key) const;
    QVariant value(int row, const QString &field) const;
    // The column of a field; -1 when the model has none.
    int column(const QString &field) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Column> columns_;
    QList<QVariantList> rows_;
    QList<int> keys_;
};
