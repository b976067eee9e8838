// The program's file interface with every positioned read counted, for
// tests that show how many reads an operation costs. counted_file_io.cpp
// takes the place of the platform's own file in the test executable that
// links it.
#pragma once

#include <cstdint>

namespace vidrask_test {

/// Calls of read_at and read_at_scattered since the last reset.
std::int64_t positioned_reads();
void reset_positioned_reads();

}  // namespace vidrask_test
