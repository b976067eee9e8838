// The file interface of test builds (see file_io_seam.h): each function of
// file_io.h calls the system's own (src/platform/system_io.h) through
// seamed() or seamed_write(), which count, fail and delay. A function added
// to the file interface gets one line here, the same as in
// src/platform/file_io_direct.cpp.
#include "support/file_io_seam.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_io.h"

namespace {

// A failure rule as read by parse_rule, plus its running count. parse_number refuses negative
// numbers, so -1 in after_bytes or created can only mean that the option was not given, while 0 is
// a real value: a disk with no room, or the first create call.
struct Rule {
    std::string function;
    int error = 0;
    std::int64_t after_calls = 0;
    std::int64_t after_bytes = -1;  ///< the disk's size; -1 when not a disk
    std::string into;               ///< "" for every file
    std::int64_t created = -1;      ///< only the file of this create call
    std::int64_t matched = 0;       ///< calls that matched so far
};

// State shared by the calls of every thread. The lock guards the maps, the rules and the plain
// counters. The two atomics are outside it because maybe_delay runs without the lock, and
// delay_max_us can be read there too since it is written only while settings() builds the object.
struct Settings {
    std::mutex lock;
    std::map<std::string, std::int64_t> calls;
    // Order matters: matching_rule returns the first rule that applies.
    std::vector<Rule> rules;
    std::map<std::string, std::int64_t> slow_us;
    std::map<int, std::string> names;  ///< descriptor -> name it was opened by
    std::map<int, std::int64_t> created;  ///< descriptor -> number of its create call
    // Counts create calls that succeeded since the last set_failures; the value before the
    // increment is the file's number, so created=0 means the first one.
    std::int64_t creates = 0;
    // Shared by all after_bytes rules: each compares its own size with this one sum.
    std::int64_t disk_used = 0;
    bool disk = false;                     ///< an _after_bytes rule is in place
    std::map<int, std::int64_t> written;   ///< descriptor -> bytes written into it
    std::atomic<std::uint64_t> delay_seed{0};
    std::atomic<std::uint64_t> call_number{0};
    std::int64_t delay_max_us = 200;
};

// The error names a rule may use; parse_rule refuses a rule with another name.
const struct {
    const char* name;
    int value;
} kErrors[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"ENOENT", ENOENT},
    {"EEXIST", EEXIST}, {"EMFILE", EMFILE}, {"EINTR", EINTR},   {"EPERM", EPERM},
    {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EBADF", EBADF},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR}, {"EINVAL", EINVAL},
};

// Empty parts are dropped, so "a;;b;" gives "a" and "b", and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Takes a whole decimal number of 0 or more; "12x" and "-1" are refused. *value may have been
// overwritten even when the result is false, so callers use it only after true.
bool parse_number(const std::string& text, std::int64_t* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && *value >= 0;
}

/// "write_all:ENOSPC_after_bytes=40000_into=out005.bmp": the function, the
/// error, then options; _into= goes last and takes the rest.
bool parse_rule(const std::string& text, Rule* rule) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    rule->function = text.substr(0, colon);
    // The search starts at the colon, so that the '_' in a function name such as "write_all" is
    // not taken for the start of an option.
    size_t at = text.find('_', colon);
    std::string error = text.substr(colon + 1, at == std::string::npos ? at : at - colon - 1);
    bool known = false;
    for (const auto& e : kErrors) {
        if (error == e.name) {
            rule->error = e.value;
            known = true;
        }
    }
    // At the top of each pass `at` is the '_' in front of an option. An unknown error name skips
    // the loop and is refused at the end.
    while (known && at != std::string::npos) {
        std::string rest = text.substr(at + 1);
        // Must be tested before the text is cut at the next '_', since a file name may hold '_'
        // itself. It cannot hold ';', where the rules were split.
        if (rest.rfind("into=", 0) == 0) {
            rule->into = rest.substr(5);
            return !rule->into.empty();
        }
        size_t next = text.find('_', at + 1);
        // For "ENOSPC_after_bytes=40000_into=out005.bmp" the first '_' found is the one inside
        // "after_bytes"; searching once more finds the one before "into", and the option becomes
        // "after_bytes=40000".
        if (rest.rfind("after_", 0) == 0) {
            next = text.find('_', next + 1);  // the option's own '_'
        }
        std::string option = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        size_t equals = option.find('=');
        std::int64_t value = 0;
        if (equals == std::string::npos || !parse_number(option.substr(equals + 1), &value)) {
            return false;
        }
        std::string key = option.substr(0, equals);
        if (key == "after_calls") {
            rule->after_calls = value;
        } else if (key == "after_bytes") {
            rule->after_bytes = value;
        } else if (key == "created") {
            rule->created = value;
        } else {
            return false;
        }
        at = next;
    }
    return known;
}

// All or nothing: one bad rule empties the list. An empty text is valid and gives no rules, which
// is how failures are switched off. New rules start with `matched` at 0.
bool parse_rules(const std::string& text, std::vector<Rule>* rules) {
    rules->clear();
    for (const std::string& part : split(text, ';')) {
        Rule rule;
        if (!parse_rule(part, &rule)) {
            rules->clear();
            return false;
        }
        rules->push_back(rule);
    }
    return true;
}

// Reads "function:microseconds" parts split by ';'. As with the rules, one bad part leaves the map
// empty; when a function is given twice, the later part wins.
bool parse_slow(const std::string& text, std::map<std::string, std::int64_t>* slow) {
    slow->clear();
    for (const std::string& part : split(text, ';')) {
        size_t colon = part.find(':');
        std::int64_t us = 0;
        if (colon == std::string::npos || !parse_number(part.substr(colon + 1), &us)) {
            slow->clear();
            return false;
        }
        (*slow)[part.substr(0, colon)] = us;
    }
    return true;
}

// An unset variable becomes "", because a std::string must not be built from a null pointer.
// parse_number refuses "", which leaves the default in place.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A size of 0 counts too: it is a disk that is full from the start.
bool has_disk(const std::vector<Rule>& rules) {
    for (const Rule& rule : rules) {
        if (rule.after_bytes >= 0) {
            return true;
        }
    }
    return false;
}

// Built once, on the first call from any thread; the language makes the others wait for it. The
// object is never freed, so file calls made while the program exits still find it.
Settings& settings() {
    static Settings* state = [] {
        Settings* s = new Settings;
        std::int64_t number = 0;
        if (parse_number(environment("VIDRASK_SEAM_DELAY_SEED"), &number)) {
            s->delay_seed = static_cast<std::uint64_t>(number);
        }
        if (parse_number(environment("VIDRASK_SEAM_DELAY_MAX_US"), &number)) {
            s->delay_max_us = number;
        }
        // A rule that does not parse would test nothing: the run stops.
        if (!parse_rules(environment("VIDRASK_SEAM_FAIL"), &s->rules) ||
            !parse_slow(environment("VIDRASK_SEAM_SLOW"), &s->slow_us)) {
            std::fputs("file_io_seam: VIDRASK_SEAM_FAIL or VIDRASK_SEAM_SLOW does not parse\n",
                       stderr);
            std::abort();
        }
        s->disk = has_disk(s->rules);
        return s;
    }();
    return *state;
}

// Scatters the bits of x, so that neighbouring call numbers give unrelated draws. It keeps no
// state: the same seed and call number give the same draw.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/// Nothing, a yield, a short or a longer sleep: a hand-over between the
/// threads at this point then happens in another order.
void maybe_delay(Settings& s) {
    std::uint64_t seed = s.delay_seed.load();
    if (seed == 0) {
        return;
    }
    // Each call takes its own number from one counter for all threads. The series of draws is
    // fixed by the seed, but which thread gets which draw depends on how they run.
    std::uint64_t draw = mix(seed * 0x100000001b3ULL + s.call_number.fetch_add(1));
    // The 1 makes delay_max_us itself a possible sleep and keeps the modulo below from dividing by
    // 0 when the maximum is 0.
    std::uint64_t longest = static_cast<std::uint64_t>(s.delay_max_us) + 1;
    // The lowest two bits choose the kind of delay; the length comes from the bits above the
    // eighth, so that it does not depend on the kind.
    switch (draw % 4) {
        case 0:
            break;
        case 1:
            std::this_thread::yield();
            break;
        case 2:
            std::this_thread::sleep_for(std::chrono::microseconds((draw >> 8) % 20));
            break;
        default:
            std::this_thread::sleep_for(std::chrono::microseconds((draw >> 8) % longest));
            break;
    }
}

// "out/out005.bmp" gives "out005.bmp"; a path without '/' is returned whole.
std::string last_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The name a descriptor was opened by, else what the system says.
std::string name_of(Settings& s, int fd) {
    auto known = s.names.find(fd);
    if (known != s.names.end()) {
        return known->second;
    }
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating zero, so the string is built from the returned length. For a
    // descriptor of -1 the link does not exist and the name is empty, which no _into= rule
    // matches.
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

/// The rule that applies to a call of `function` on `name`, counted; or
/// nullptr. Called with the lock held.
Rule* matching_rule(Settings& s, const char* function, const std::string& name, int fd) {
    // A rule still counting its after_calls lets the search go on to later rules, which may apply
    // to the same call. Rules behind the one returned are not counted for it.
    for (Rule& rule : s.rules) {
        if (rule.function != function) {
            continue;
        }
        if (!rule.into.empty() && last_part(name) != rule.into) {
            continue;
        }
        // A call whose descriptor has no create number, or that has no descriptor, neither matches
        // nor counts.
        if (rule.created >= 0) {
            auto number = s.created.find(fd);
            if (number == s.created.end() || number->second != rule.created) {
                continue;
            }
        }
        // Compares the old count, then raises it. With after_calls=2 the first two matching calls
        // see 0 and 1 and pass; the third and all later ones get the rule.
        if (rule.matched++ < rule.after_calls) {
            continue;
        }
        return &rule;
    }
    return nullptr;
}

// Picks by exact type: only a const char* is a name. Byte buffers and other pointers leave *name
// as it was.
template <typename T>
void take_name(const char** name, T value) {
    if constexpr (std::is_same_v<T, const char*>) {
        *name = value;
    }
}

/// The last name among the arguments, or nullptr.
template <typename... A>
const char* name_argument(A... args) {
    const char* name = nullptr;
    (take_name(&name, args), ...);
    return name;
}

/// The folder a name is relative to: the first argument when it is a
/// descriptor followed by the name, else the working folder.
template <typename First, typename... Rest>
int folder_argument(First first, Rest... rest) {
    if constexpr (std::is_same_v<First, int> && sizeof...(Rest) > 0) {
        if (name_argument(rest...) != nullptr) {
            return first;
        }
    }
    return AT_FDCWD;
}

// Only an exact int in first place counts as a descriptor. An std::int64_t there, such as a
// capacity, gives -1.
template <typename First, typename... Rest>
int descriptor_argument(First first, Rest...) {
    if constexpr (std::is_same_v<First, int>) {
        return first;
    }
    return -1;
}

/// A removed or truncated file gives its bytes back to the disk of an
/// _after_bytes rule.
void give_back(Settings& s, int folder, const char* name) {
    struct stat info;
    // A file with a second link keeps its data when one name goes, so nothing is given back for
    // it. A symbolic link is not followed and fails the regular-file test. Callers hold the lock
    // and must come here before the file is removed or truncated, while its size can still be
    // read.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1) {
        s.disk_used -= info.st_size;
        // The file may hold bytes that were never counted, such as ones written before the rule
        // was set, so the sum is held at 0.
        if (s.disk_used < 0) {
            s.disk_used = 0;
        }
    }
}

/// A file closed without a name (never linked, or made unnamed) gives the
/// bytes written into it back.
void give_back_unnamed(Settings& s, int fd) {
    // Runs before the close, as fstat needs the descriptor open. Both tests are needed: no
    // recorded name, and no link left in the file system. What is given back is the count kept by
    // seamed_write, not the file's size.
    auto bytes = s.written.find(fd);
    struct stat info;
    if (bytes != s.written.end() && s.names.count(fd) == 0 && ::fstat(fd, &info) == 0 &&
        info.st_nlink == 0) {
        s.disk_used -= bytes->second;
        if (s.disk_used < 0) {
            s.disk_used = 0;
        }
    }
    // Dropped in every case, because the system hands the same number to a later file.
    s.written.erase(fd);
}

/// What a call that fails with `error` returns.
template <typename R>
R failed_value(int error) {
    if constexpr (std::is_same_v<R, bool>) {
        return false;
    } else if constexpr (std::is_same_v<R, vidrask::LinkResult>) {
        // As the system's link tells them apart.
        if (error == EEXIST) {
            return vidrask::kNameTaken;
        }
        // A full disk and a used-up quota are one result for the caller; every other error is a
        // plain failure.
        return error == ENOSPC || error == EDQUOT ? vidrask::kLinkNoSpace : vidrask::kLinkFailed;
    } else if constexpr (std::is_integral_v<R>) {
        return static_cast<R>(-1);
    } else {
        // Void functions come here too: they return nothing, so errno is the only trace of the
        // failure.
        return R{};
    }
}

std::int64_t slow_us(Settings& s, const char* function) {
    auto slow = s.slow_us.find(function);
    return slow == s.slow_us.end() ? 0 : slow->second;
}

/// A call of the file interface: counted, perhaps failed, delayed.
template <typename R, typename... P, typename... A>
R seamed(const char* function, R (*call)(P...), A... args) {
    // The decision is made under the lock, but the sleeps and the system call happen outside it,
    // so that a slow call does not hold up the other threads.
    Settings& s = settings();
    maybe_delay(s);
    const char* name = nullptr;
    int fd = -1;
    std::int64_t slow = 0;
    if constexpr (sizeof...(A) > 0) {
        name = name_argument(args...);
        fd = descriptor_argument(args...);
    }
    bool fail = false;
    int error = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.calls[function];
        slow = slow_us(s, function);
        std::string target = name != nullptr ? std::string(name) : name_of(s, fd);
        Rule* rule = matching_rule(s, function, target, fd);
        if (rule != nullptr) {
            fail = true;
            error = rule->error;
        } else if (s.disk && name != nullptr &&
                   (std::strstr(function, "remove") != nullptr ||
                    std::strstr(function, "rewrite") != nullptr ||
                    std::strstr(function, "create_for") != nullptr)) {
            // Before the call, since the old size is gone afterwards, and only when no rule fails
            // the call, since the file then stays as it is.
            if constexpr (sizeof...(A) > 0) {
                give_back(s, folder_argument(args...), name);
            }
        } else if (s.disk && fd >= 0 && std::strstr(function, "close") != nullptr) {
            give_back_unnamed(s, fd);
        }
    }
    // A call that is going to fail is slowed down as well.
    if (slow > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(slow));
    }
    // The system function is not called at all. errno is set after the delay, which could change
    // it.
    if (fail) {
        maybe_delay(s);
        errno = error;
        return failed_value<R>(error);
    }
    if constexpr (std::is_void_v<R>) {
        call(args...);
        if (fd >= 0 && (std::strstr(function, "close") != nullptr ||
                        std::strstr(function, "discard") != nullptr)) {
            std::lock_guard<std::mutex> hold(s.lock);
            s.names.erase(fd);
            s.created.erase(fd);
        }
        maybe_delay(s);
    } else {
        R result = call(args...);
        // The lock, the maps and the delay below may change errno; the caller must see the value
        // the system call left.
        int saved = errno;
        if (std::strncmp(function, "link", 4) == 0 && fd >= 0 && name != nullptr) {
            std::lock_guard<std::mutex> hold(s.lock);
            s.names[fd] = name;  // an unnamed file that got its name
        }
        // The functions of this interface that return int are the ones that open something, so a
        // result of 0 or more is a new descriptor.
        if constexpr (std::is_same_v<R, int>) {
            bool creates = std::strncmp(function, "create", 6) == 0;
            if (result >= 0 && (name != nullptr || creates)) {
                std::lock_guard<std::mutex> hold(s.lock);
                if (name != nullptr) {
                    s.names[result] = name;
                } else {
                    // A name left from an earlier file with this number would make
                    // give_back_unnamed take the new file for a named one.
                    s.names.erase(result);
                }
                if (creates) {
                    // Failed creates take no number, so created=2 is the third file really
                    // created.
                    s.created[result] = s.creates++;
                } else {
                    s.created.erase(result);
                }
            }
        }
        maybe_delay(s);
        errno = saved;
        return result;
    }
}

/// A write: counted, perhaps slowed down in its middle, perhaps short.
std::int64_t seamed_write(const char* function,
                          std::int64_t (*call)(int, const std::uint8_t*, std::int64_t), int fd,
                          const std::uint8_t* buffer, std::int64_t count) {
    Settings& s = settings();
    maybe_delay(s);
    std::int64_t allowed = count;
    std::int64_t slow = 0;
    int error = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.calls[function];
        slow = slow_us(s, function);
        Rule* rule = matching_rule(s, function, name_of(s, fd), fd);
        // Only writes that reach this branch use up the disk; those no after_bytes rule applies to
        // are not counted.
        if (rule != nullptr && rule->after_bytes >= 0) {
            std::int64_t room = rule->after_bytes - s.disk_used;
            // With after_bytes=40000 and 39000 used, a write of 4096 has room for 1000: those are
            // written and the call ends with the rule's error. The next write is allowed 0. Room
            // is negative when a rule with a larger disk has already used more than this one's
            // size.
            allowed = room < 0 ? 0 : (room < count ? room : count);
            s.disk_used += allowed;
            s.written[fd] += allowed;
            error = allowed < count ? rule->error : 0;
        } else if (rule != nullptr) {
            // A rule without a disk lets half through: of 4096 bytes 2048 are written, of 1 byte
            // none. The caller thus meets a partly written file, not just a refused call.
            allowed = count / 2;
            error = rule->error;
        }
    }
    std::int64_t done = 0;
    // The pause falls between two halves, so that other threads run while the file is half
    // written. One byte or none cannot be halved and is written without the pause.
    if (slow > 0 && allowed > 1) {
        done = call(fd, buffer, allowed / 2);
        std::this_thread::sleep_for(std::chrono::microseconds(slow));
        // If the first half came out short, the rest is left out: writing on would put bytes
        // behind a gap in the data.
        if (done == allowed / 2) {
            done += call(fd, buffer + done, allowed - done);
        }
    } else {
        done = call(fd, buffer, allowed);
    }
    int saved = errno;
    maybe_delay(s);
    // The rule's error wins; without one the caller gets the errno of the system's write.
    errno = error != 0 ? error : saved;
    return done;
}

}  // namespace

namespace vidrask_test::seam {

// Calls that a rule failed are included. A name that was never called, or is misspelt, gives 0.
std::int64_t calls(const std::string& function) {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.calls.find(function);
    return found == s.calls.end() ? 0 : found->second;
}

// Clears the counts only; the rules keep how many calls they have matched, and create numbers run
// on.
void reset_calls() {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.calls.clear();
}

// Starts a fresh disk and fresh create numbers along with the new rules. If the text does not
// parse, the old rules are gone too and nothing fails.
bool set_failures(const std::string& rules) {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.lock);
    s.disk_used = 0;
    s.creates = 0;
    // Goes together with disk_used: otherwise closing an unnamed file from before would give back
    // bytes that the new sum does not contain.
    s.written.clear();
    bool parsed = parse_rules(rules, &s.rules);
    s.disk = has_disk(s.rules);
    return parsed;
}

// 0 switches the delays off. The call number is not reset, so setting the same seed again goes on
// with later draws and does not repeat the first ones.
void set_delay_seed(std::uint64_t seed) {
    settings().delay_seed = seed;
}

// Replaces all slow calls; an empty text removes them.
bool set_slow(const std::string& calls) {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.lock);
    return parse_slow(calls, &s.slow_us);
}

}  // namespace vidrask_test::seam

namespace vidrask {

namespace io = system_io;

/// True when a rule watches what write_all writes: copy_through_pipe then
/// declines, so that the bytes go through write_all, where the rule sees
/// them.
bool writes_watched() {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.lock);
    // Any rule with a disk counts here, whatever function it names.
    if (s.disk) {
        return true;
    }
    for (const Rule& rule : s.rules) {
        if (rule.function == "write_all") {
            return true;
        }
    }
    return false;
}

/// copy_through_pipe: counted, perhaps failed or declined (0 copied, as
/// its contract allows); never below 0.
std::int64_t seamed_copy(int input, std::int64_t offset, int output, std::int64_t count,
                         const vidrask::OwnPipe& through) {
    // writes_watched releases the lock before it is taken again below; the mutex is not recursive,
    // so holding it across both would deadlock. A declined copy is still counted, but rules and
    // delays for copy_through_pipe do not touch it.
    if (writes_watched()) {
        Settings& s = settings();
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.calls["copy_through_pipe"];
        return 0;
    }
    std::int64_t copied =
        seamed("copy_through_pipe", io::copy_through_pipe, input, offset, output, count, through);
    // A failing rule makes seamed return -1, which becomes "nothing copied".
    return copied < 0 ? 0 : copied;
}

// clang-format off
int open_for_reading(const char* name) { return seamed("open_for_reading", io::open_for_reading, name); }
// The text given to seamed is more than a label: it tests it for "create", "remove", "rewrite",
// "close", "discard" and "link" to keep names, create numbers and disk space. A changed text
// changes that bookkeeping.
int create_for_writing(const char* name) { return seamed("create_for_writing", io::create_for_writing, name); }
void close_file(int fd) { seamed("close_file", io::close_file, fd); }
std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) { return seamed("read_at", io::read_at, fd, offset, buffer, count); }
std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans, std::int32_t span_count) { return seamed("read_at_scattered", io::read_at_scattered, fd, offset, spans, span_count); }
// The one function that goes through seamed_write, where a failure can leave part of the data
// written.
std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count) { return seamed_write("write_all", io::write_all, fd, buffer, count); }
void reserve_space(int fd, std::int64_t length) { seamed("reserve_space", io::reserve_space, fd, length); }
std::int64_t file_end_offset(int fd) { return seamed("file_end_offset", io::file_end_offset, fd); }
void advise_sequential(int fd) { seamed("advise_sequential", io::advise_sequential, fd); }
bool is_stream(int fd) { return seamed("is_stream", io::is_stream, fd); }
std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) { return seamed("read_next_scattered", io::read_next_scattered, fd, spans, span_count); }
void set_stall_look(StallLook look, void* context) { seamed("set_stall_look", io::set_stall_look, look, context); }
std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count) { return seamed("read_ready", io::read_ready, fd, buffer, count); }
bool open_own_pipe(std::int64_t capacity, OwnPipe* pipe) { return seamed("open_own_pipe", io::open_own_pipe, capacity, pipe); }
std::int64_t move_into_pipe(int input, int into, std::int64_t count) { return seamed("move_into_pipe", io::move_into_pipe, input, into, count); }
std::int64_t read_own_pipe(int read_end, const ByteSpan* spans, std::int32_t span_count) { return seamed("read_own_pipe", io::read_own_pipe, read_end, spans, span_count); }
std::int64_t copy_through_pipe(int input, std::int64_t offset, int output, std::int64_t count, const OwnPipe& through) { return seamed_copy(input, offset, output, count, through); }
int open_folder_of(const char* name) { return seamed("open_folder_of", io::open_folder_of, name); }
void close_folder(int folder) { seamed("close_folder", io::close_folder, folder); }
bool name_exists_in(int folder, const char* name) { return seamed("name_exists_in", io::name_exists_in, folder, name); }
// The file's descriptor must come first: seamed records the new name under the first argument, not
// under the folder.
LinkResult link_unnamed(int fd, int folder, const char* name, bool* by_descriptor) { return seamed("link_unnamed", io::link_unnamed, fd, folder, name, by_descriptor); }
int create_new_in(int folder, const char* name, NewFileWay way) { return seamed("create_new_in", io::create_new_in, folder, name, way); }
LinkResult keep_new_file(int fd, int folder, const char* name, NewFileWay way) { return seamed("keep_new_file", io::keep_new_file, fd, folder, name, way); }
int open_to_rewrite_in(int folder, const char* name) { return seamed("open_to_rewrite_in", io::open_to_rewrite_in, folder, name); }
void remove_in(int folder, const char* name) { seamed("remove_in", io::remove_in, folder, name); }
bool is_same_file_in(int fd, int folder, const char* name, bool* exists) { return seamed("is_same_file_in", io::is_same_file_in, fd, folder, name, exists); }
// clang-format on

// A discarded new file gives its bytes back to the disk of an _after_bytes
// rule, as a removed one does, and its descriptor is forgotten, as a closed
// one's is.
void discard_new_file(int fd, int folder, const char* name) {
    Settings& s = settings();
    {
        // The block ends the lock before seamed is called, which takes the same mutex.
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.disk) {
            // kWholeNames is this interface's own value; fstatat needs AT_FDCWD to resolve the
            // name from the working folder.
            give_back(s, folder == kWholeNames ? AT_FDCWD : folder, name);
            // The file's size has just been given back, so its written count must not be given
            // back again by a later close of the same number.
            s.written.erase(fd);
        }
    }
    seamed("discard_new_file", io::discard_new_file, fd, folder, name);
}

// A failed call tells, as the system's own does, that the folder has no
// unnamed files at all: EOPNOTSUPP from a file system without them, EISDIR
// from a kernel that does not know O_TMPFILE.
int create_unnamed_in(int folder, bool* unsupported) {
    *unsupported = false;
    int fd = seamed("create_unnamed_in", io::create_unnamed_in, folder, unsupported);
    // errno can be read here because seamed restores it after its delay. When a rule failed the
    // call, the system function never ran, so this is the only place that sets *unsupported.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        *unsupported = true;
    }
    return fd;
}

}  // namespace vidrask
