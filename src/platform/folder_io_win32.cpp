// Windows implementation of the folder-relative output files (see
// folder_io.h), under vidrask::system_io: Windows has no folder descriptors and no unnamed files, so
// every call uses the whole name through the file interface, and new files
// are written directly under their name.
#include "platform/system_io.h"

namespace vidrask::system_io {

int open_folder_of(const char*) {
    return kWholeNames;
}

void close_folder(int) {}

bool name_exists_in(int, const char*) {
    return false;  // create_new_in decides: it fails on any existing name
}

int create_unnamed_in(int, bool* unsupported) {
    *unsupported = true;
    return -1;
}

LinkResult link_unnamed(int, int, const char*, bool* by_descriptor) {
    *by_descriptor = false;
    return kLinkFailed;
}

int create_new_in(int, const char* name) {
    return create_new_for_writing(name);
}

int open_to_rewrite_in(int, const char* name) {
    return create_for_writing(name);
}

void remove_in(int, const char* name) {
    remove_file(name);
}

bool is_same_file_in(int fd, int, const char* name, bool* exists) {
    *exists = false;  // create_new_in decides, as for name_exists_in
    return is_same_file(fd, name);
}

}  // namespace vidrask::system_io
