// Reading a run of fixed-size fields of a report file at once, for the reader's hot loops (a
// record is some sixty fields, an index entry up to eleven): the run's bytes are taken out of
// the archive in one read, which throws as any read does when fewer remain, and decoded here
// in the layout CArchive, CGreat::Serialize and core/DateTimeArchive.h give them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/Archive.h"
#include "core/Great.h"
#include "platform/SystemTime.h"

namespace kestrion {

// The bytes each field takes in a report file.
inline constexpr std::size_t kGreatBytes = CGreat::kBinarySize;
inline constexpr std::size_t kShortDateTimeBytes = 14;
inline constexpr std::size_t kFullDateTimeBytes = 16;

class CFieldReader {
public:
    // Takes the next `bytes.size()` bytes of the archive into `bytes`.
    CFieldReader(CArchive& archive, std::span<std::uint8_t> bytes) : at_(bytes.data()) {
        archive.ReadBytes(bytes);
    }

    std::uint8_t Byte() { return *at_++; }
    bool Flag() { return Byte() != 0; }
    std::uint16_t UInt16() { return Little<std::uint16_t>(); }
    std::int32_t Int32() { return static_cast<std::int32_t>(Little<std::uint32_t>()); }
    double Real64() { return std::bit_cast<double>(Little<std::uint64_t>()); }
    // As CGreat::Serialize reads a value.
    void Great(CGreat& value) {
        value.mantissa = Real64();
        value.exponent = Int32();
        value.valid = Flag() ? 1 : 0;
        value.maxDigits = Int32();
        value.lowestExponent = Int32();
    }
    // As ReadShortDateTime and ReadFullDateTime read a date-time.
    void ShortDateTime(structDateTime& t) {
        for (std::uint16_t* field :
             {&t.day, &t.hour, &t.millisecond, &t.minute, &t.month, &t.second, &t.year})
            *field = UInt16();
    }
    void FullDateTime(structDateTime& t) {
        for (std::uint16_t* field : {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute,
                                     &t.second, &t.millisecond})
            *field = UInt16();
    }

private:
    template <typename U>
    U Little() {
        U value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, at_, sizeof(U));
        } else {
            for (std::size_t i = 0; i < sizeof(U); ++i)
                value = static_cast<U>(value | static_cast<U>(U{at_[i]} << (8 * i)));
        }
        at_ += sizeof(U);
        return value;
    }

    const std::uint8_t* at_;
};

}  // namespace kestrion
