// The system's own file interface: file_io_posix.cpp and folder_io_posix.cpp,
// or file_io_win32.cpp and folder_io_win32.cpp.
//
// Each function of file_io.h and folder_io.h is declared here once more, under
// vidrask::system_io, and defined there by the system's files. The
// program's functions of those headers forward to these: file_io_direct.cpp
// does nothing else, and a test build may put a forwarder of its own in
// its place (tests/support/file_io_seam.cpp) that counts calls, makes them
// fail or delays them. A function added to the file interface is declared
// here too, and gets one line in each forwarder.
#pragma once

#include <cstdint>

#include "platform/file_io.h"
#include "platform/folder_io.h"

namespace vidrask::system_io {

int open_for_reading(const char* name);
int create_for_writing(const char* name);
void close_file(int fd);
std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count);
std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count);
std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count);
void reserve_space(int fd, std::int64_t length);
std::int64_t file_end_offset(int fd);
void advise_sequential(int fd);
bool is_stream(int fd);
std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count);
void set_stall_look(StallLook look, void* context);
std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count);
bool open_own_pipe(std::int64_t capacity, OwnPipe* pipe);
std::int64_t move_into_pipe(int input, int into, std::int64_t count);
std::int64_t read_own_pipe(int read_end, const ByteSpan* spans, std::int32_t span_count);
std::int64_t copy_through_pipe(int input, std::int64_t offset, int output, std::int64_t count,
                               const OwnPipe& through);

// folder_io.h
int open_folder_of(const char* name);
void close_folder(int folder);
bool name_exists_in(int folder, const char* name);
int create_unnamed_in(int folder, bool* unsupported);
LinkResult link_unnamed(int fd, int folder, const char* name, bool* by_descriptor);
int create_new_in(int folder, const char* name, NewFileWay way);
LinkResult keep_new_file(int fd, int folder, const char* name, NewFileWay way);
void discard_new_file(int fd, int folder, const char* name);
int open_to_rewrite_in(int folder, const char* name);
void remove_in(int folder, const char* name);
bool is_same_file_in(int fd, int folder, const char* name, bool* exists);

}  // namespace vidrask::system_io
