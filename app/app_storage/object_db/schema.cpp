/*
 * Turns a record type's property list into the SQL texts that read and write its table and the
 * side tables of its lists. Scalars and single links become columns of the type's own table, while
 * a list gets a select and an insert on a table of its own. Schema::add calls buildSql after each
 * property, so the texts are rebuilt from scratch every time and match the properties added so
 * far.
 */
#include "app/app_storage/object_db/schema.h"

namespace vennari::storage {

std::vector<int> TypeInfo::columnProperties() const {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(properties.size()); ++i)
        if (!properties[static_cast<size_t>(i)].list)
            out.push_back(i);
    return out;
}

void TypeInfo::buildSql() {
    sql.table = quoteIdentifier(name);
    const std::vector<int> columns = columnProperties();
    sql.columns = {};
    sql.listSelect.clear();
    sql.listInsert.clear();
    for (const auto& property : properties) {
        // Both list vectors get an entry for every property, empty for non-lists, so that a
        // property's index also finds its list SQL.
        const std::string list =
            property.list ? quoteIdentifier(listTable(property)) : std::string();
        sql.listSelect.push_back(
            property.list ? "SELECT value FROM " + list + " WHERE _owner = ?1 ORDER BY _pos" : "");
        sql.listInsert.push_back(property.list ? "INSERT INTO " + list +
                                                     " (_owner, _pos, value) VALUES (?1, ?2, ?3)"
                                               : "");
    }
    std::string names;
    std::string placeholders;
    std::string assignments;
    // Parameters count from 1 over the columns alone. For id and name the insert takes ?1 and ?2,
    // and index ends at 3, which the update uses for _id.
    int index = 1;
    for (int column : columns) {
        const std::string q = quoteIdentifier(properties[static_cast<size_t>(column)].name);
        if (!names.empty()) {
            names += ", ";
            placeholders += ", ";
            assignments += ", ";
        }
        names += q;
        placeholders += "?" + std::to_string(index);
        assignments += q + " = ?" + std::to_string(index);
        ++index;
    }
    sql.columnList = names.empty() ? "_id" : "_id, " + names;
    sql.columns = columns;
    sql.selectAll = "SELECT " + sql.columnList + " FROM " + sql.table;
    sql.selectById = sql.selectAll + " WHERE _id = ?1";
    sql.insert = names.empty() ? "INSERT INTO " + sql.table + " DEFAULT VALUES"
                               : "INSERT INTO " + sql.table + " (" + names + ") VALUES (" +
                                     placeholders + ")";
    // A type with only lists has no column to set, yet its update must still be valid SQL that
    // takes the row id, here as ?1.
    sql.update = names.empty() ? "SELECT 1 WHERE ?1 IS NOT NULL"
                               : "UPDATE " + sql.table + " SET " + assignments + " WHERE _id = ?" +
                                     std::to_string(index);
    // IS also matches a NULL key, which = would not.
    sql.selectIdByKey =
        primaryKey < 0
            ? std::string()
            : "SELECT _id FROM " + sql.table + " WHERE " +
                  quoteIdentifier(properties[static_cast<size_t>(primaryKey)].name) + " IS ?1";
}

}  // namespace vennari::storage
