// operator new for the suites linked with -Wl,--wrap=malloc. This build
// links the C++ runtime statically, so its operator new would call the
// wrapped malloc too, and a test that makes the library's next malloc fail
// would see a std::function or a string of the test itself take the
// failure. New takes its memory from the real malloc instead, as on Linux,
// where the runtime's own calls are not wrapped. The other forms of new
// call this one; delete frees with free as before.
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" void* __real_malloc(std::size_t size);

void* operator new(std::size_t size) {
    void* memory = __real_malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
