#include "app/components/row_list_model.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace vennari {

RowListModel::RowListModel(QList<QByteArray> roles, QObject* parent) : QAbstractListModel(parent) {
    roles.removeAll("key");
    roles.removeAll("expanded");
    roles.prepend("expanded");
    roles.prepend("key");
    int role = Qt::UserRole + 1;
    for (const auto& name : roles)
        _roleNames.insert(role++, name);
    _keyRole = KeyRole;
    _expandedRole = ExpandedRole;
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = _rows[size_t(index.row())];
    if (role == _expandedRole)
        return !_expanded.isEmpty() && row.value("key").toString() == _expanded;
    const auto name = _roleNames.find(role);
    if (name == _roleNames.end())
        return {};
    return row.value(QString::fromLatin1(*name));
}

void RowListModel::setRows(std::vector<Row> rows) {
    bool sameKeys = rows.size() >= _rows.size();
    for (size_t i = 0; sameKeys && i < _rows.size(); ++i)
        sameKeys = keyOf(rows[i]) == keyOf(_rows[i]);
    if (!sameKeys) {
        resetRows(std::move(rows));
        return;
    }
    const size_t kept = _rows.size();
    for (size_t i = 0; i < kept; ++i) {
        if (rows[i] == _rows[i])
            continue;
        _rows[i] = std::move(rows[i]);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    if (rows.size() > kept) {
        beginInsertRows({}, int(kept), int(rows.size()) - 1);
        for (size_t i = kept; i < rows.size(); ++i)
            _rows.push_back(std::move(rows[i]));
        endInsertRows();
        Q_EMIT countChanged();
    }
}

void RowListModel::resetRows(std::vector<Row> rows) {
    const size_t before = _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (_rows.size() != before)
        Q_EMIT countChanged();
}

void RowListModel::replaceFront(size_t count, std::vector<Row> next) {
    const size_t oldSize = std::min(count, _rows.size()), newSize = next.size();
    std::vector<QString> oldKeys(oldSize), newKeys(newSize);
    for (size_t i = 0; i < oldSize; ++i)
        oldKeys[i] = keyOf(_rows[i]);
    for (size_t i = 0; i < newSize; ++i)
        newKeys[i] = keyOf(next[i]);
    // The rows both lists keep at the front and at the back of the replaced block.
    size_t front = 0;
    while (front < oldSize && front < newSize && oldKeys[front] == newKeys[front])
        ++front;
    size_t back = 0;
    while (back < oldSize - front && back < newSize - front &&
           oldKeys[oldSize - 1 - back] == newKeys[newSize - 1 - back])
        ++back;
    const size_t removed = oldSize - front - back, inserted = newSize - front - back;
    // New rows at both ends at once (a live message while older ones arrive): the old middle
    // is kept whole inside the new one, and rows go in on either side of it.
    size_t at = std::string::npos;
    if (removed > 0 && inserted > removed) {
        for (size_t p = front; at == std::string::npos && p + removed <= front + inserted; ++p) {
            bool same = true;
            for (size_t i = 0; same && i < removed; ++i)
                same = newKeys[p + i] == oldKeys[front + i];
            if (same)
                at = p;
        }
    }
    const auto insert = [&](size_t row, size_t from, size_t n) {
        if (n == 0)
            return;
        beginInsertRows({}, int(row), int(row + n) - 1);
        _rows.insert(_rows.begin() + long(row), std::make_move_iterator(next.begin() + long(from)),
                     std::make_move_iterator(next.begin() + long(from + n)));
        endInsertRows();
    };
    std::vector<bool> fresh(newSize, false);
    if (at != std::string::npos) {
        insert(front, front, at - front);
        insert(at + removed, at + removed, front + inserted - at - removed);
        for (size_t i = front; i < at; ++i)
            fresh[i] = true;
        for (size_t i = at + removed; i < front + inserted; ++i)
            fresh[i] = true;
    } else {
        // Otherwise the block in between is replaced: first removed, then inserted.
        if (removed > 0) {
            beginRemoveRows({}, int(front), int(front + removed) - 1);
            _rows.erase(_rows.begin() + long(front), _rows.begin() + long(front + removed));
            endRemoveRows();
        }
        insert(front, front, inserted);
        for (size_t i = front; i < front + inserted; ++i)
            fresh[i] = true;
    }
    // The kept rows whose content changed.
    for (size_t i = 0; i < newSize; ++i) {
        if (fresh[i] || _rows[i] == next[i])
            continue;
        _rows[i] = std::move(next[i]);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    if (removed != inserted)
        Q_EMIT countChanged();
}

int RowListModel::indexOf(const QString& key) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (keyOf(_rows[i]) == key)
            return int(i);
    return -1;
}

const RowListModel::Row* RowListModel::find(const QString& key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : &_rows[size_t(i)];
}

bool RowListModel::toggle(const QString& key) {
    const QString before = _expanded;
    _expanded = before == key ? QString() : key;
    for (const auto& changed : {before, _expanded}) {
        const int i = changed.isEmpty() ? -1 : indexOf(changed);
        if (i >= 0)
            Q_EMIT dataChanged(index(i), index(i), {_expandedRole});
    }
    return !_expanded.isEmpty();
}

}  // namespace vennari
