// Typed schemas of stored record types. A record type is a plain struct; its schema lists the
// properties in a fixed order with name, kind, optionality and key, and carries the accessors
// the database uses to move values between the struct and SQLite.
//
//   const Schema<RTeam>& RTeam::schema() {
//       static const Schema<RTeam> s = Schema<RTeam>("RTeam")
//           .add("id", &RTeam::id, Key::primary)
//           .add("name", &RTeam::name, Key::indexed);
//       return s;
//   }
//
// The kind follows from the member's type: std::string, int64_t, double, bool and Timestamp
// (each optional when wrapped in std::optional), std::vector of one of these (a list of
// scalars), std::optional<Record> (a link) and std::vector<Record> (a list of links). A record
// type without a primary key is owned by the record that links it: it is stored anew with every
// save of its owner and deleted with it, so nothing unreachable is left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/app_storage/object_db/sqlite_statement.h"

namespace vennari::storage {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

enum class Kind { text, integer, floating, boolean, timestamp, link };
// fullText: a text property with a trigram full-text index, which substring searches use
// instead of reading every record.
enum class Key { none, primary, indexed, fullText };

struct TypeInfo;

struct PropertyInfo {
    std::string name;
    Kind kind = Kind::text;
    bool optional = false;
    bool list = false;
    Key key = Key::none;
    const TypeInfo* target = nullptr;  // for links
};

// SQL texts of one record type, built once from its properties.
struct TypeSql {
    std::string table;
    std::string columnList;     // "_id", then every column property, in schema order
    std::string selectAll;      // SELECT columns FROM table
    std::string selectById;     // ... WHERE _id = ?1
    std::string selectIdByKey;  // SELECT _id FROM table WHERE pk IS ?1
    std::string insert;         // INSERT INTO table (columns but _id) VALUES (...)
    std::string update;         // UPDATE table SET ... WHERE _id = ?N
    std::vector<int> columns;   // properties stored in the table's own columns, in schema order
    // Per property (empty for non-lists): the side table's item select and insert.
    std::vector<std::string> listSelect;
    std::vector<std::string> listInsert;
};

struct TypeInfo {
    std::string name;
    std::vector<PropertyInfo> properties;
    int primaryKey = -1;  // index into properties, or -1
    TypeSql sql;

    bool owned() const { return primaryKey < 0; }
    // Properties stored in the type's own table (scalars and single links), in schema order.
    std::vector<int> columnProperties() const;
    std::string listTable(const PropertyInfo& property) const { return name + "." + property.name; }
    std::string fullTextTable(const PropertyInfo& property) const {
        return name + "." + property.name + ".fts";
    }
    void buildSql();
};

class Database;

template <class T>
concept StoredRecord = requires {
    T::schema();
};

// Saving and loading of linked records, defined in database.h.
template <StoredRecord T>
int64_t saveLinked(Database& db, const T& record);
template <StoredRecord T>
T loadLinked(Database& db, int64_t rowId);

template <class R>
struct Accessor {
    // Scalars and single links: a column of the type's table.
    std::function<void(const R&, Database&, Statement&, int)> bind;
    std::function<void(R&, Database&, const Statement&, int)> load;
    // Lists: writes every item as a row (owner ?1, position ?2, value ?3) of the side table.
    std::function<void(const R&, Database&, Statement&, int64_t owner)> insertItems;
    std::function<void(R&, Database&, const Statement&, int)> appendItem;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using Inner = T;
};

template <class T>
struct Unwrap {
    using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
    using type = T;
};

template <class M>
constexpr bool isLink() {
    if constexpr (IsOptional<M>::value)
        return StoredRecord<typename IsOptional<M>::Inner>;
    else
        return false;
}

template <class T>
constexpr Kind scalarKind() {
    if constexpr (std::is_same_v<T, std::string>)
        return Kind::text;
    else if constexpr (std::is_same_v<T, bool>)
        return Kind::boolean;
    else if constexpr (std::is_same_v<T, int64_t>)
        return Kind::integer;
    else if constexpr (std::is_same_v<T, double>)
        return Kind::floating;
    else if constexpr (std::is_same_v<T, Timestamp>)
        return Kind::timestamp;
    else
        static_assert(sizeof(T) == 0, "unsupported property type");
}

template <class T>
void bindScalar(Statement& s, int index, const T& value) {
    if constexpr (std::is_same_v<T, std::string>)
        s.bind(index, std::string_view(value));
    else if constexpr (std::is_same_v<T, bool>)
        s.bind(index, int64_t(value ? 1 : 0));
    else if constexpr (std::is_same_v<T, int64_t>)
        s.bind(index, value);
    else if constexpr (std::is_same_v<T, double>)
        s.bind(index, value);
    else if constexpr (std::is_same_v<T, Timestamp>)
        s.bind(index, int64_t(value.time_since_epoch().count()));
}

template <class T>
void bindValue(Statement& s, int index, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (value)
            bindScalar(s, index, *value);
        else
            s.bindNull(index);
    } else {
        bindScalar(s, index, value);
    }
}

template <class T>
T readScalar(const Statement& s, int column) {
    // A NULL in a required column (a column added to an older file) reads as the zero value.
    if constexpr (std::is_same_v<T, std::string>)
        return s.text(column);
    else if constexpr (std::is_same_v<T, bool>)
        return s.int64(column) != 0;
    else if constexpr (std::is_same_v<T, int64_t>)
        return s.int64(column);
    else if constexpr (std::is_same_v<T, double>)
        return s.real(column);
    else if constexpr (std::is_same_v<T, Timestamp>)
        return Timestamp(std::chrono::microseconds(s.int64(column)));
}

template <class T>
T readValue(const Statement& s, int column) {
    if constexpr (IsOptional<T>::value) {
        if (s.isNull(column))
            return std::nullopt;
        return readScalar<typename IsOptional<T>::Inner>(s, column);
    } else {
        return readScalar<T>(s, column);
    }
}

}  // namespace detail

template <class R>
class Schema {
public:
    explicit Schema(std::string name) { _info.name = std::move(name); }

    template <class M>
    Schema&& add(std::string name, M R::*member, Key key = Key::none) && {
        PropertyInfo property;
        property.name = std::move(name);
        property.key = key;
        Accessor<R> accessor;
        if constexpr (detail::IsVector<M>::value) {
            using Item = typename detail::IsVector<M>::Inner;
            property.list = true;
            if constexpr (StoredRecord<Item>) {
                property.kind = Kind::link;
                property.target = &Item::schema().info();
                accessor.insertItems = [member](const R& r, Database& db, Statement& insert,
                                                int64_t owner) {
                    int64_t position = 0;
                    for (const Item& item : r.*member) {
                        const int64_t id = saveLinked<Item>(db, item);
                        insert.bind(1, owner);
                        insert.bind(2, position++);
                        insert.bind(3, id);
                        insert.run();
                        insert.reset();
                    }
                };
                accessor.appendItem = [member](R& r, Database& db, const Statement& s, int column) {
                    (r.*member).push_back(loadLinked<Item>(db, s.int64(column)));
                };
            } else {
                using Scalar = typename detail::Unwrap<Item>::type;
                property.kind = detail::scalarKind<Scalar>();
                property.optional = detail::IsOptional<Item>::value;
                accessor.insertItems = [member](const R& r, Database&, Statement& insert,
                                                int64_t owner) {
                    int64_t position = 0;
                    for (const Item& item : r.*member) {
                        insert.bind(1, owner);
                        insert.bind(2, position++);
                        detail::bindValue(insert, 3, item);
                        insert.run();
                        insert.reset();
                    }
                };
                accessor.appendItem = [member](R& r, Database&, const Statement& s, int column) {
                    (r.*member).push_back(detail::readValue<Item>(s, column));
                };
            }
        } else if constexpr (detail::isLink<M>()) {
            using Target = typename detail::Unwrap<M>::type;
            property.kind = Kind::link;
            property.optional = true;
            property.target = &Target::schema().info();
            accessor.bind = [member](const R& r, Database& db, Statement& s, int index) {
                if (const auto& target = r.*member)
                    s.bind(index, saveLinked<Target>(db, *target));
                else
                    s.bindNull(index);
            };
            accessor.load = [member](R& r, Database& db, const Statement& s, int column) {
                if (s.isNull(column))
                    r.*member = std::nullopt;
                else
                    r.*member = loadLinked<Target>(db, s.int64(column));
            };
        } else {
            using Scalar = typename detail::Unwrap<M>::type;
            property.kind = detail::scalarKind<Scalar>();
            property.optional = detail::IsOptional<M>::value;
            accessor.bind = [member](const R& r, Database&, Statement& s, int index) {
                detail::bindValue(s, index, r.*member);
            };
            accessor.load = [member](R& r, Database&, const Statement& s, int column) {
                r.*member = detail::readValue<M>(s, column);
            };
        }
        if (key == Key::primary)
            _info.primaryKey = static_cast<int>(_info.properties.size());
        _info.properties.push_back(std::move(property));
        _accessors.push_back(std::move(accessor));
        _info.buildSql();
        return std::move(*this);
    }

    const TypeInfo& info() const { return _info; }
    const std::vector<Accessor<R>>& accessors() const { return _accessors; }

private:
    TypeInfo _info;
    std::vector<Accessor<R>> _accessors;
};

}  // namespace vennari::storage
