#pragma once
// Constant tables behind phone-number formatting and the country pickers. The rows are plain
// data in table order; phone_number_formatter.cpp builds its indexes over them once.
#include <cstddef>

namespace vennari::phone_tables {

struct LocaleRow {
    const char* tag;   // language "-" region, e.g. "en-US"
    const char* mask;  // display mask, "#" = one digit
    const char* code;  // calling code, digits only
};
struct CodeRow {
    const char* code;
    const char* tag;
};
struct NameRow {
    const char* region;
    const char* name;
};
struct IsoRow {
    const char* alpha3;
    const char* alpha2;
};

extern const LocaleRow kLocaleRows[];
extern const std::size_t kLocaleRowCount;
extern const CodeRow kLocaleByCode[];
extern const std::size_t kLocaleByCodeCount;
extern const NameRow kCountryNames[];
extern const std::size_t kCountryNameCount;
extern const IsoRow kIsoCodes[];
extern const std::size_t kIsoCodeCount;

}  // namespace vennari::phone_tables
