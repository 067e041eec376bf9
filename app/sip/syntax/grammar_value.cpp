/*
 * Hands out what a GrammarValue holds, either as one of its pointers or as text. The pointer
 * accessors ask the variant for a single alternative and give null for any other, so callers can
 * probe a rule's result without checking its type first. toText visits the variant and calls
 * itself again for the items of lists and maps, so nested values come out as one line.
 */
#include "app/sip/syntax/grammar_value.h"

#include <cmath>
#include <cstdio>

#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/parsed_data.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

std::shared_ptr<ParsedData> GrammarValue::record() const {
    // get_if yields null instead of throwing when another alternative is held. The returned copy
    // shares ownership, so the record can outlive this value.
    if (auto p = std::get_if<std::shared_ptr<ParsedData>>(&v))
        return *p;
    return nullptr;
}
std::shared_ptr<URI> GrammarValue::uri() const {
    if (auto p = std::get_if<std::shared_ptr<URI>>(&v))
        return *p;
    return nullptr;
}
std::shared_ptr<NameAddrHeader> GrammarValue::nameAddr() const {
    if (auto p = std::get_if<std::shared_ptr<NameAddrHeader>>(&v))
        return *p;
    return nullptr;
}
std::shared_ptr<GrammarList> GrammarValue::list() const {
    if (auto p = std::get_if<std::shared_ptr<GrammarList>>(&v))
        return *p;
    return nullptr;
}
std::shared_ptr<GrammarMap> GrammarValue::map() const {
    if (auto p = std::get_if<std::shared_ptr<GrammarMap>>(&v))
        return *p;
    return nullptr;
}

std::string GrammarValue::toText() const {
    // One overload per alternative of the variant: a type added there needs its own here.
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            // The shortest text that reads back as the same number, with at least one decimal.
            char buf[32];
            // Seventeen significant digits are enough for any double to read back exactly, so the
            // loop ends with a faithful text. 2.5 gives "2" at precision 1, which reads back as 2,
            // then "2.5" at precision 2.
            for (int precision = 1; precision <= 17; ++precision) {
                std::snprintf(buf, sizeof buf, "%.*g", precision, d);
                if (std::strtod(buf, nullptr) == d)
                    break;
            }
            std::string s(buf);
            // 2.0 prints as "2" and becomes "2.0". The "n" in the set keeps "inf" and "nan" free
            // of the suffix.
            if (s.find_first_of(".eEn") == std::string::npos)
                s += ".0";
            return s;
        }
        // Text goes out without quotes or escapes, so the text "null" looks the same as a null
        // value.
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::shared_ptr<GrammarList>& l) const {
            std::string s = "[";
            bool first = true;
            for (const auto& item : *l) {
                if (!first)
                    s += ", ";
                first = false;
                s += item.toText();
            }
            return s + "]";
        }
        std::string operator()(const std::shared_ptr<GrammarMap>& m) const {
            std::string s = "{";
            bool first = true;
            for (const auto& [k, item] : *m) {
                if (!first)
                    s += ", ";
                first = false;
                s += k + ": " + item.toText();
            }
            return s + "}";
        }
        std::string operator()(const std::shared_ptr<ParsedData>&) const {
            return "Instance of 'ParsedData'";
        }
        std::string operator()(const std::shared_ptr<URI>& u) const {
            return u ? u->toString() : "null";
        }
        std::string operator()(const std::shared_ptr<NameAddrHeader>& n) const {
            return n ? n->toString() : "null";
        }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace vennari::sip
