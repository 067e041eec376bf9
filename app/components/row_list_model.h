// RowListModel: the kit's list model over a vector of rows (maps from role name to value) with
// a fixed set of roles, a "key" role that names each row, and the one open row of the list
// ("expanded"). A new list that keeps the same keys in the same order only changes the
// rows that differ, and one that only grows at its end inserts the new rows, so a view keeps
// its scroll position through the live feed's ticks and a load-more. `replaceFront` goes further
// for a list that grows or shrinks at either end or in its middle (a chat's live message and its
// older pages): only the rows that came or went are inserted or removed. A model with typed roles
// derives from it to name them (its enum counting from `FirstRole` in the order of the names it
// passes). UI thread; owned by its face.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantHash>
#include <cstddef>
#include <vector>

namespace vennari {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using Row = QVariantHash;
    // "key" and "expanded" come first; the roles a model names follow from FirstRole.
    enum : int { KeyRole = Qt::UserRole + 1, ExpandedRole, FirstRole };

    // `roles` are the row keys the view binds to; "key" and "expanded" are always there.
    explicit RowListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return _roleNames; }

    int count() const { return int(_rows.size()); }
    void setRows(std::vector<Row> rows);
    // A list of other things altogether (another modal's buttons): the view starts over.
    void resetRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return _rows; }
    // The first `count` rows become `rows`; the ones after them stay. The rows both lists keep
    // at the two ends of that block stay too (a changed one is redrawn in place); the rows in
    // between are removed and the new ones inserted, never a reset.
    void replaceFront(size_t count, std::vector<Row> rows);
    // The row whose key is given opens (the open one closes); the open row's key closes it.
    // Returns whether the row is now open.
    bool toggle(const QString& key);
    const QString& expandedKey() const { return _expanded; }
    // The row with this key, or null.
    const Row* find(const QString& key) const;

signals:
    void countChanged();

private:
    static QString keyOf(const Row& row) { return row.value(QStringLiteral("key")).toString(); }
    int indexOf(const QString& key) const;
    QHash<int, QByteArray> _roleNames;
    int _keyRole = 0;
    int _expandedRole = 0;
    std::vector<Row> _rows;
    QString _expanded;
};

// The typed record behind row `row` of a model that keeps its records beside its rows; null
// outside them (a view may still ask with the row of a list that has since shrunk).
template <class Record>
const Record* recordAt(const std::vector<Record>& records, int row) {
    return row >= 0 && std::size_t(row) < records.size() ? &records[std::size_t(row)] : nullptr;
}

}  // namespace vennari
