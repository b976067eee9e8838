// Stores arrays of numbers as raw files: `count` records, nothing around
// them. A record is one value, or the i-th values of two or three arrays
// one after the other; each value is written as its bytes in memory.
//
//   operation         record i                          bytes per record
//   write_values_8    values[i]                         8
//   write_pairs_8     first[i], second[i]               16
//   write_triples_8   first[i], second[i], third[i]     24
//   write_values_4    values[i]                         4
#include "avi/avi.h"

#include <cstdio>

#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr const char* kCannotOpen = "Chyba: soubor nelze otevrit";
constexpr const char* kCannotWrite = "Chyba: nelze zapisovat do vystupniho souboru";

constexpr int kMaxArrays = 3;

/// Writes the bytes of one value. True when the write took all of them.
template <typename Value>
bool write_value(int fd, const Value& value) {
    constexpr std::int64_t kSize = sizeof(Value);
    return write_all(fd, reinterpret_cast<const std::uint8_t*>(&value), kSize) == kSize;
}

/// Creates `name` and writes `count` records of the first `array_count`
/// arrays, each value by a write of its own. Returns 0, or -1 after its
/// message; after a failed write the file keeps what came before.
template <typename Value>
int write_records(const char* name, const Value* const* arrays, int array_count,
                  std::int32_t count) {
    int fd = create_for_writing(name);
    if (fd < 0) {
        std::puts(kCannotOpen);
        return -1;
    }
    int result = 0;
    for (std::int32_t i = 0; i < count && result == 0; ++i) {
        for (int a = 0; a < array_count; ++a) {
            if (!write_value(fd, arrays[a][i])) {
                std::puts(kCannotWrite);
                result = -1;
                break;
            }
        }
    }
    close_file(fd);
    return result;
}

}  // namespace

int write_values_8(const char* name, const double* values, std::int32_t count) {
    const double* arrays[kMaxArrays] = {values};
    return write_records(name, arrays, 1, count);
}

int write_pairs_8(const char* name, const double* first, const double* second,
                  std::int32_t count) {
    const double* arrays[kMaxArrays] = {first, second};
    return write_records(name, arrays, 2, count);
}

int write_triples_8(const char* name, const double* first, const double* second,
                    const double* third, std::int32_t count) {
    const double* arrays[kMaxArrays] = {first, second, third};
    return write_records(name, arrays, kMaxArrays, count);
}

int write_values_4(const char* name, const std::int32_t* values, std::int32_t count) {
    const std::int32_t* arrays[kMaxArrays] = {values};
    return write_records(name, arrays, 1, count);
}

int write_values_4(const char* name, const float* values, std::int32_t count) {
    const float* arrays[kMaxArrays] = {values};
    return write_records(name, arrays, 1, count);
}

}  // namespace vidrask
