#pragma once
// RecordFields<E, R>: the members an entity E and its stored record R share, listed once beside
// the record, from which the conversions both ways are driven.
//
//   static const RecordFields<PhoneNumber, RPhoneNumber> fields =
//       RecordFields<PhoneNumber, RPhoneNumber>()
//           .add(&PhoneNumber::id, &RPhoneNumber::id)
//           .add(&PhoneNumber::createdAt, &RPhoneNumber::createdAt);
//
// Members of one type are copied; members of different types give the conversion of one value
// each way (a null one leaves that side's member as it was constructed). Members of either side
// that the list does not name keep their defaults. Include it only from .cpp files.
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace vennari::storage {

template <class E, class R>
class RecordFields {
public:
    template <class M>
    RecordFields&& add(M E::*entity, M R::*record) && {
        return std::move(*this).add(entity, record, copy<M>, copy<M>);
    }

    template <class ME, class MR>
    RecordFields&& add(ME E::*entity, MR R::*record,
                       std::type_identity_t<MR (*)(const ME&)> toRecord,
                       std::type_identity_t<ME (*)(const MR&)> toEntity) && {
        Field f;
        f.entityOffset = offset(_entityProbe, entity);
        f.recordOffset = offset(_recordProbe, record);
        f.toRecord = reinterpret_cast<Erased>(toRecord);
        f.toEntity = reinterpret_cast<Erased>(toEntity);
        f.convertToRecord = convert<ME, MR>;
        f.convertToEntity = convert<MR, ME>;
        _fields.push_back(f);
        return std::move(*this);
    }

    R toRecord(const E& entity) const {
        R record{};
        for (const auto& f : _fields)
            if (f.toRecord)
                f.convertToRecord(f.toRecord, at(&entity, f.entityOffset),
                                  at(&record, f.recordOffset));
        return record;
    }

    E toEntity(const R& record) const {
        E entity{};
        for (const auto& f : _fields)
            if (f.toEntity)
                f.convertToEntity(f.toEntity, at(&record, f.recordOffset),
                                  at(&entity, f.entityOffset));
        return entity;
    }

private:
    using Erased = void (*)();  // a typed conversion, cast back by its trampoline
    struct Field {
        std::ptrdiff_t entityOffset = 0;
        std::ptrdiff_t recordOffset = 0;
        Erased toRecord = nullptr;
        Erased toEntity = nullptr;
        void (*convertToRecord)(Erased, const void*, void*) = nullptr;
        void (*convertToEntity)(Erased, const void*, void*) = nullptr;
    };

    template <class M>
    static M copy(const M& value) {
        return value;
    }

    template <class From, class To>
    static void convert(Erased f, const void* from, void* to) {
        *static_cast<To*>(to) =
            reinterpret_cast<To (*)(const From&)>(f)(*static_cast<const From*>(from));
    }

    template <class T, class M>
    static std::ptrdiff_t offset(const T& probe, M T::*member) {
        return reinterpret_cast<const char*>(&(probe.*member)) -
               reinterpret_cast<const char*>(&probe);
    }
    static const void* at(const void* object, std::ptrdiff_t offset) {
        return static_cast<const char*>(object) + offset;
    }
    static void* at(void* object, std::ptrdiff_t offset) {
        return static_cast<char*>(object) + offset;
    }

    E _entityProbe{};  // only to measure the members' offsets
    R _recordProbe{};
    std::vector<Field> _fields;
};

}  // namespace vennari::storage
