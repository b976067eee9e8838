// The threaded run of all frames: several workers read and write frames side
// by side, and the run ends with the same files, console text and result as
// the serial loop of extraction.cpp.
//
// Who does what:
//   the run's own thread   walks the frames in file order and gives each its
//                          location and output name (a ring of at most
//                          kMaxFrameImages frames in flight); prints, in frame
//                          order, what the serial loop prints for each frame
//   each worker            takes the next frame, reads it into its ring slot's
//                          image (positioned reads need no order), creates
//                          and writes its file
//
// Why the files end as the serial loop leaves them:
//   - Files are created in frame order (a turn passed from frame to frame),
//     and only as new files (create_new_for_writing). A frame read before
//     its turn waits for it; the writes of created files run side by side.
//   - A name that cannot be created new (it exists: a file, a link, the
//     input; or its folder is gone) is written in its turn: once every frame
//     before it is stored and printed, and while no later file is created,
//     through the serial loop's own steps (the input check, then creating or
//     truncating). The disk then looks to it as it looks to the serial loop.
//   - A frame that fails stops every later frame: a later frame that was not
//     created yet never is, and the files created ahead for later frames are
//     removed at the end. Frames before it complete and are printed.
//   - Workers print nothing; each frame's outcome waits in its slot until its
//     turn to be printed.
#include "driver/pipeline.h"

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/cli.h"
#include "driver/driver.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

// Frame images below this many bytes are written faster by the serial loop:
// creating a file takes the folder's lock, and for small files that is most
// of the work (see the README's performance section).
constexpr std::int32_t kThreadedFromLength = 64 * 1024;
// Above this many bytes, this many workers already reach the copy speed of
// the memory; more only add contention.
constexpr std::int32_t kDefaultWorkers = 4;
constexpr int kDecimalBase = 10;
constexpr std::int32_t kNoFailure = INT32_MAX;

/// What became of one frame.
enum Outcome : std::int32_t {
    kPending = 0,   ///< not done yet
    kStored,        ///< its file is written whole
    kUnreadable,    ///< its pixels could not be read
    kIsInput,       ///< its name is the input file
    kCannotOpen,    ///< its file could not be created or opened
    kCannotWrite,   ///< its file could not be written whole
    kAbandoned,     ///< an earlier frame failed; this one was left
};

/// One frame in flight and the image that holds it.
struct Slot {
    std::uint8_t* image;
    std::int32_t index;
    FrameLocation location;
    Outcome outcome;
    bool created_ahead;  ///< its file was created new by this run
    char name[name_capacity];
};

/// The state the run's thread and the workers share; every field below the
/// mutex is read and written with it held.
struct Pipeline {
    int input;
    const AviInfo* info;
    std::int32_t length;
    std::int32_t slot_count;
    Slot slots[kMaxFrameImages];
    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t dispatched;     ///< frames handed to the workers: 0 to dispatched - 1
    std::int32_t taken;          ///< frames a worker has taken
    std::int32_t committed;      ///< frames printed and stored
    std::int32_t create_turn;    ///< the frame whose turn it is to create its file
    std::int32_t first_failure;  ///< the earliest frame that failed, or kNoFailure
    bool closing;                ///< nothing more will be dispatched
};

Slot* slot_of(Pipeline* p, std::int32_t index) {
    return &p->slots[index % p->slot_count];
}

bool failed_before(const Pipeline& p, std::int32_t index) {
    return p.first_failure < index;
}

/// The serial loop's steps for a name that exists: the input check, then
/// creating or truncating the file.
Outcome store_in_turn(const Pipeline& p, const Slot& slot) {
    if (is_same_file(p.input, slot.name)) {
        return kIsInput;
    }
    std::int32_t result = store_bmp_file(slot.name, slot.image, p.length);
    return result == kBmpStored ? kStored : result == kBmpCannotOpen ? kCannotOpen : kCannotWrite;
}

/// Writes the frame read into `slot` once it is the frame's turn to create
/// its file. Called and returns with the lock held.
Outcome write_frame(Pipeline* p, Slot* slot, std::unique_lock<std::mutex>& lock) {
    std::int32_t index = slot->index;
    p->changed.wait(lock, [&] { return p->create_turn == index || failed_before(*p, index); });
    if (failed_before(*p, index)) {
        return kAbandoned;
    }
    lock.unlock();
    int fd = create_new_for_writing(slot->name);
    lock.lock();
    if (fd >= 0) {
        slot->created_ahead = true;
        ++p->create_turn;
        p->changed.notify_all();
        lock.unlock();
        bool whole = write_bmp_to(fd, slot->image, p->length) == kBmpStored;
        close_file(fd);
        lock.lock();
        return whole ? kStored : kCannotWrite;
    }
    // The turn stays with this frame until it is written: no later file may
    // appear where this name may lead.
    p->changed.wait(lock, [&] { return p->committed == index || failed_before(*p, index); });
    if (failed_before(*p, index)) {
        return kAbandoned;
    }
    lock.unlock();
    Outcome outcome = store_in_turn(*p, *slot);
    lock.lock();
    ++p->create_turn;
    return outcome;
}

/// Reads and writes the frame in `slot`. Called and returns with the lock
/// held.
Outcome process_frame(Pipeline* p, Slot* slot, std::unique_lock<std::mutex>& lock) {
    if (failed_before(*p, slot->index)) {
        return kAbandoned;
    }
    lock.unlock();
    bool read = read_located_frame(p->input, slot->location, slot->image, p->length,
                                   p->info->height, p->info->top_down, nullptr) == 0;
    lock.lock();
    return read ? write_frame(p, slot, lock) : kUnreadable;
}

void work(Pipeline* p) {
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->changed.wait(lock, [&] { return p->taken < p->dispatched || p->closing; });
        if (p->taken == p->dispatched) {
            return;
        }
        Slot* slot = slot_of(p, p->taken);
        ++p->taken;
        Outcome outcome = process_frame(p, slot, lock);
        if (outcome != kStored && outcome != kAbandoned && slot->index < p->first_failure) {
            p->first_failure = slot->index;
        }
        slot->outcome = outcome;
        p->changed.notify_all();
    }
}

/// The walk of the frames and their names, on the run's own thread.
struct Dispatch {
    FrameWalk walk;
    char name[name_capacity];
    std::int32_t next;   ///< the next frame to find
    bool ended;          ///< no more frames will be found
    bool frame_missing;  ///< the walk found no frame `next`
};

/// Finds the next frame and names it. The slot is not yet in the workers'
/// view, so no lock is needed.
void find_next_frame(Pipeline* p, Dispatch* d) {
    Slot* slot = slot_of(p, d->next);
    if (!next_frame(&d->walk, &slot->location)) {
        d->ended = true;
        d->frame_missing = true;
        return;
    }
    slot->index = d->next;
    slot->outcome = kPending;
    slot->created_ahead = false;
    std::strcpy(slot->name, d->name);
    ++d->next;
    // The run ends after a frame whose name cannot be advanced; the message
    // comes in its turn, when the frame is printed.
    d->ended = d->next == p->info->frame_count || !next_output_name(d->name);
}

/// Prints what the serial loop prints for a finished frame. True when the
/// run goes on after it.
bool commit_frame(Pipeline* p, const Slot& slot, char* foc, std::int32_t* stored,
                  std::int32_t* next_tenth) {
    switch (slot.outcome) {
        case kStored:
            break;
        case kUnreadable:
            print_unreadable_frame(slot.index);
            return false;
        case kIsInput:
            print_output_is_input();
            return false;
        case kCannotOpen:
            print_bmp_store_failure(kBmpCannotOpen);
            return false;
        default:
            print_bmp_store_failure(kBmpCannotWrite);
            return false;
    }
    ++*stored;
    if (advance_output_name(foc) < 0) {
        return false;
    }
    print_progress_after(slot.index, p->info->frame_count, next_tenth);
    return true;
}

/// The run's own thread: finds frames ahead while ring slots are free and
/// prints finished frames in order. Returns 0, or -1 after the message of
/// the frame that ended the run.
int run_frames(Pipeline* p, char* foc, std::int32_t* stored) {
    Dispatch d;
    start_frame_walk(p->input, p->info->movi_position, &d.walk);
    std::strcpy(d.name, foc);
    d.next = 0;
    d.ended = p->info->frame_count <= 0;
    d.frame_missing = false;
    std::int32_t next_tenth = 1;
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        if (p->committed < p->dispatched && slot_of(p, p->committed)->outcome != kPending) {
            Slot* slot = slot_of(p, p->committed);
            lock.unlock();
            bool go_on = commit_frame(p, *slot, foc, stored, &next_tenth);
            lock.lock();
            if (!go_on) {
                p->first_failure = p->committed;
                return -1;
            }
            ++p->committed;
            p->changed.notify_all();
        } else if (p->committed == p->dispatched && d.ended) {
            if (d.frame_missing) {
                print_unreadable_frame(d.next);
                return -1;
            }
            return 0;
        } else if (!d.ended && p->dispatched < p->committed + p->slot_count &&
                   p->first_failure == kNoFailure) {
            lock.unlock();
            find_next_frame(p, &d);
            lock.lock();
            if (!d.frame_missing) {
                ++p->dispatched;
                p->changed.notify_all();
            }
        } else {
            p->changed.wait(lock);
        }
    }
}

/// Removes the files created ahead for frames after the one that ended the
/// run. Called once every worker has ended.
void remove_files_ahead(Pipeline* p) {
    for (std::int32_t index = p->committed + 1; index < p->dispatched; ++index) {
        Slot* slot = slot_of(p, index);
        if (slot->created_ahead) {
            remove_file(slot->name);
        }
    }
}

/// Gives the slots their images: the run's own, then copies of its header
/// in zeroed memory (untouched until a frame is read into it). Returns the
/// slots that have one; a failed allocation only means fewer slots.
std::int32_t make_images(Pipeline* p, const FrameImage& image, std::int32_t wanted) {
    p->slots[0].image = image.buffer;
    std::int32_t made = 1;
    while (made < wanted) {
        auto* buffer = static_cast<std::uint8_t*>(
            std::calloc(1, static_cast<std::size_t>(image.length)));
        if (buffer == nullptr) {
            break;
        }
        std::memcpy(buffer, image.buffer, kBmpHeaderSize);
        p->slots[made].image = buffer;
        ++made;
    }
    return made;
}

void free_images(Pipeline* p) {
    for (std::int32_t s = 1; s < p->slot_count; ++s) {
        std::free(p->slots[s].image);
    }
}

/// Starts up to `workers` threads; returns how many started.
std::int32_t start_workers(Pipeline* p, std::thread* threads, std::int32_t workers) {
    std::int32_t started = 0;
    try {
        for (; started < workers; ++started) {
            threads[started] = std::thread(work, p);
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: the run goes on with those it has.
    }
    return started;
}

void stop_workers(Pipeline* p, std::thread* threads, std::int32_t started) {
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->closing = true;
    }
    p->changed.notify_all();
    for (std::int32_t t = 0; t < started; ++t) {
        threads[t].join();
    }
}

bool parse_worker_count(const char* setting, std::int32_t* workers) {
    if (setting == nullptr || *setting == '\0') {
        return false;
    }
    std::int64_t value = 0;
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * kDecimalBase + (*c - '0');
        if (value > kMaxWorkers) {
            value = kMaxWorkers;  // the ring holds no more
        }
    }
    *workers = static_cast<std::int32_t>(value);
    return value >= 1;
}

}  // namespace

std::int32_t choose_workers(std::int32_t image_length, const char* setting, unsigned cores) {
    std::int32_t workers = 1;
    if (parse_worker_count(setting, &workers)) {
        return workers;
    }
    if (image_length < kThreadedFromLength || cores < 2) {
        return 1;
    }
    // The run's own thread walks and prints; it keeps one core.
    std::int64_t spare = static_cast<std::int64_t>(cores) - 1;
    return static_cast<std::int32_t>(spare < kDefaultWorkers ? spare : kDefaultWorkers);
}

int store_frames_threaded(int input, const AviInfo& info, const FrameImage& image, char* foc,
                          std::int32_t workers, std::int32_t* stored) {
    Pipeline pipeline{};
    Pipeline* p = &pipeline;
    p->input = input;
    p->info = &info;
    p->length = image.length;
    p->slot_count = make_images(p, image, workers + 2 < kMaxFrameImages ? workers + 2
                                                                        : kMaxFrameImages);
    p->first_failure = kNoFailure;
    std::thread threads[kMaxWorkers];
    std::int32_t started = start_workers(p, threads, workers);
    int result = 1;
    if (started > 0) {
        result = run_frames(p, foc, stored);
        stop_workers(p, threads, started);
        remove_files_ahead(p);
    }
    free_images(p);
    return result;
}

}  // namespace vidrask
