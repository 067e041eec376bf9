/*
 * Collects filters and sort keys, then turns them into SQL fragments and a list of values to bind.
 * The builder calls only store what they are given; property names are checked in render() against
 * the type passed there. Placeholders are numbered by position in `arguments`, so the caller must
 * bind these in order, starting at index 1.
 */
#include "app/app_storage/object_db/query.h"

#include "app/app_storage/object_db/storage_error.h"

namespace vennari::storage {

namespace {

// Returns a reference into `type`, which must outlive its use. Taking the name from the schema
// entry keeps unmatched caller text out of the SQL.
const PropertyInfo& scalarProperty(const TypeInfo& type, const std::string& name) {
    for (const auto& property : type.properties)
        if (property.name == name) {
            if (property.list || property.kind == Kind::link)
                throw StorageError(type.name + "." + name + " cannot be filtered or sorted on");
            return property;
        }
    throw StorageError(type.name + " has no property " + name);
}

}  // namespace

Query& Query::equals(std::string property, QueryValue value) {
    _filters.push_back({std::move(property), false, std::move(value)});
    return *this;
}

// Keeps the text in two forms: the escaped pattern for LIKE and the original for the trigram
// lookup.
Query& Query::contains(std::string property, std::string text) {
    _filters.push_back({std::move(property), true, likeSubstringPattern(text), text});
    return *this;
}

Query& Query::sortBy(std::string property, bool ascending) {
    _sorts.push_back({std::move(property), ascending});
    return *this;
}

Query::Rendered Query::render(const TypeInfo& type) const {
    Rendered out;
    for (const auto& filter : _filters) {
        const auto& property = scalarProperty(type, filter.property);
        out.where += out.where.empty() ? " WHERE " : " AND ";
        // Pushed before numbering, so the first value becomes ?1. An equals followed by a
        // full-text contains of "Anna" uses ?1, then ?2 for %Anna% and ?3 for the trigram query.
        out.arguments.push_back(filter.value);
        const std::string parameter = "?" + std::to_string(out.arguments.size());
        // The other branch uses IS rather than =, because = with a null argument matches no row.
        if (filter.substring) {
            out.where += quoteIdentifier(property.name) + " LIKE " + parameter + " ESCAPE '\\'";
            // The index gives the candidates; the LIKE above keeps the match rule exactly.
            const std::string phrase = trigramQuery(filter.text);
            if (property.key == Key::fullText && !phrase.empty()) {
                out.arguments.push_back(phrase);
                const std::string fts = quoteIdentifier(type.fullTextTable(property));
                out.where += " AND _id IN (SELECT rowid FROM " + fts + " WHERE " + fts +
                             " MATCH ?" + std::to_string(out.arguments.size()) + ")";
            }
        } else
            out.where += quoteIdentifier(property.name) + " IS " + parameter;
    }
    out.order = " ORDER BY ";
    // Each sort key ends in a comma, which the closing _id term relies on; without sort keys, _id
    // alone remains.
    for (const auto& sort : _sorts) {
        const auto& property = scalarProperty(type, sort.property);
        out.order += quoteIdentifier(property.name);
        if (property.kind == Kind::text)
            out.order += " COLLATE NOCASE";
        out.order += sort.ascending ? " ASC, " : " DESC, ";
    }
    // Insertion order breaks ties, so the order of equal keys is stable.
    out.order += "_id ASC";
    return out;
}

// For example, 50%_a becomes %50\%\_a%. The backslash must match the ESCAPE clause in render(). An
// empty text gives %%, which matches any text that is not null.
std::string likeSubstringPattern(const std::string& text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::string trigramQuery(const std::string& text) {
    std::vector<size_t> starts;  // where each character begins, for UTF-8 text
    // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    if (starts.size() < 3)
        return {};
    // The end position acts as one more start, so the last trigram has an upper bound. "Anna" has
    // starts 0 to 3 plus 4, giving "Ann" AND "nna".
    starts.push_back(text.size());
    // Every trigram of the text must be in the record; the LIKE beside it checks their order.
    std::string query;
    for (size_t i = 0; i + 3 < starts.size(); ++i) {
        if (!query.empty())
            query += " AND ";
        query += '"';
        for (size_t j = starts[i]; j < starts[i + 3]; ++j) {
            // Inside a quoted full-text string, a quote is written twice; otherwise it would end
            // the string early.
            if (text[j] == '"')
                query += '"';
            query += text[j];
        }
        query += '"';
    }
    return query;
}

// Binds by the type the variant holds; `index` counts from 1, so arguments[0] goes to ?1. A
// timestamp is bound as its raw tick count, so stored values must use the same unit for
// comparisons to match.
void bindQueryValue(Statement& statement, int index, const QueryValue& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                statement.bindNull(index);
            else if constexpr (std::is_same_v<V, std::string>)
                statement.bind(index, std::string_view(v));
            else if constexpr (std::is_same_v<V, bool>)
                statement.bind(index, int64_t(v ? 1 : 0));
            else if constexpr (std::is_same_v<V, Timestamp>)
                statement.bind(index, int64_t(v.time_since_epoch().count()));
            else
                statement.bind(index, v);
        },
        value);
}

}  // namespace vennari::storage
