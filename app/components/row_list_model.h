// RowListModel: the kit's list model over a vector of rows (maps from role name to value) with
// a fixed set of roles, a "key" role that names each row, and the one open row of the list
// ("expanded"). A new list that keeps the same keys in the same order only changes the
// rows that differ, and one that only grows at its end inserts the new rows, so a view keeps
// its scroll position through the live feed's ticks and a load-more. UI thread; owned by its
// face.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantHash>
#include <vector>

namespace vennari {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using Row = QVariantHash;

    // `roles` are the row keys the view binds to; "key" and "expanded" are always there.
    explicit RowListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return _roleNames; }

    int count() const { return int(_rows.size()); }
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return _rows; }
    // The row whose key is given opens (the open one closes); the open row's key closes it.
    // Returns whether the row is now open.
    bool toggle(const QString& key);
    const QString& expandedKey() const { return _expanded; }
    // The row with this key, or null.
    const Row* find(const QString& key) const;

signals:
    void countChanged();

private:
    int indexOf(const QString& key) const;
    QHash<int, QByteArray> _roleNames;
    int _keyRole = 0;
    int _expandedRole = 0;
    std::vector<Row> _rows;
    QString _expanded;
};

}  // namespace vennari
