// The program's file interface (file_io.h, folder_io.h): each function is the system's
// own (system_io.h), called as it is.
#include "platform/system_io.h"

namespace vidrask {

// clang-format off
int open_for_reading(const char* name) { return system_io::open_for_reading(name); }
// The system_io:: qualifier is needed in each of these: without it the name would find the
// forwarder itself, which would call itself without end.
int create_for_writing(const char* name) { return system_io::create_for_writing(name); }
void close_file(int fd) { system_io::close_file(fd); }
std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) { return system_io::read_at(fd, offset, buffer, count); }
// With spans of 54 and 100 bytes and 60 bytes left after offset, the first span is filled, the
// second gets 6 and the result is 60.
std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans, std::int32_t span_count) { return system_io::read_at_scattered(fd, offset, spans, span_count); }
std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count) { return system_io::write_all(fd, buffer, count); }
void reserve_space(int fd, std::int64_t length) { system_io::reserve_space(fd, length); }
std::int64_t file_end_offset(int fd) { return system_io::file_end_offset(fd); }
void advise_sequential(int fd) { system_io::advise_sequential(fd); }
bool is_stream(int fd) { return system_io::is_stream(fd); }
// There is no offset to go back to: bytes taken here are gone from the stream, so the order of the
// calls decides which bytes each one gets.
std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) { return system_io::read_next_scattered(fd, spans, span_count); }
// The look belongs to the calling thread, so the thread that reads the stream has to set it
// itself.
void set_stall_look(StallLook look, void* context) { system_io::set_stall_look(look, context); }
std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count) { return system_io::read_ready(fd, buffer, count); }
bool open_own_pipe(std::int64_t capacity, OwnPipe* pipe) { return system_io::open_own_pipe(capacity, pipe); }
// Two negative results mean different things: kPipeFull (-2) asks for the own pipe to be emptied
// first, -1 is a failure, so a plain test for below zero would mix them up.
std::int64_t move_into_pipe(int input, int into, std::int64_t count) { return system_io::move_into_pipe(input, into, count); }
std::int64_t read_own_pipe(int read_end, const ByteSpan* spans, std::int32_t span_count) { return system_io::read_own_pipe(read_end, spans, span_count); }
// If 600 of 1000 bytes are reported, the caller goes on with read_at from offset + 600 for the
// other 400.
std::int64_t copy_through_pipe(int input, std::int64_t offset, int output, std::int64_t count, const OwnPipe& through) { return system_io::copy_through_pipe(input, offset, output, count, through); }
int open_folder_of(const char* name) { return system_io::open_folder_of(name); }
void close_folder(int folder) { system_io::close_folder(folder); }
bool name_exists_in(int folder, const char* name) { return system_io::name_exists_in(folder, name); }
// The flag behind unsupported is a second result beside the descriptor; this layer neither sets
// nor checks it.
int create_unnamed_in(int folder, bool* unsupported) { return system_io::create_unnamed_in(folder, unsupported); }
LinkResult link_unnamed(int fd, int folder, const char* name, bool* by_descriptor) { return system_io::link_unnamed(fd, folder, name, by_descriptor); }
int create_new_in(int folder, const char* name, NewFileWay way) { return system_io::create_new_in(folder, name, way); }
LinkResult keep_new_file(int fd, int folder, const char* name, NewFileWay way) { return system_io::keep_new_file(fd, folder, name, way); }
void discard_new_file(int fd, int folder, const char* name) { system_io::discard_new_file(fd, folder, name); }
int open_to_rewrite_in(int folder, const char* name) { return system_io::open_to_rewrite_in(folder, name); }
void remove_in(int folder, const char* name) { system_io::remove_in(folder, name); }
// The pointer exists is handed on unchecked, so what it holds afterwards is up to the system's
// function alone.
bool is_same_file_in(int fd, int folder, const char* name, bool* exists) { return system_io::is_same_file_in(fd, folder, name, exists); }
// clang-format on

}  // namespace vidrask
