#include "app/components/row_list_model.h"

namespace vennari {

RowListModel::RowListModel(QList<QByteArray> roles, QObject* parent) : QAbstractListModel(parent) {
    roles.removeAll("key");
    roles.removeAll("expanded");
    roles.prepend("expanded");
    roles.prepend("key");
    int role = Qt::UserRole + 1;
    for (const auto& name : roles)
        _roleNames.insert(role++, name);
    _keyRole = Qt::UserRole + 1;
    _expandedRole = Qt::UserRole + 2;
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
    const auto keyOf = [](const Row& row) { return row.value("key").toString(); };
    bool sameKeys = rows.size() >= _rows.size();
    for (size_t i = 0; sameKeys && i < _rows.size(); ++i)
        sameKeys = keyOf(rows[i]) == keyOf(_rows[i]);
    if (!sameKeys) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        Q_EMIT countChanged();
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

int RowListModel::indexOf(const QString& key) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].value("key").toString() == key)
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
