// The threaded run of all frames: several workers read and write frames side
// by side, and the run ends with the same files, console text and result as
// the serial loop of extraction.cpp.
//
// Who does what:
//   the run's own thread   walks the frames in file order, gives each its
//                          location and output name and creates its file
//                          (a ring of at most kMaxFrameImages frames in
//                          flight); writes the frames whose names exist; and
//                          prints, in frame order, what the serial loop
//                          prints for each frame
//   each worker            takes the next frame, reads it into its ring
//                          slot's image (positioned reads need no order) and
//                          writes it into the file created for it
//
// Why the files end as the serial loop leaves them:
//   - Files are created in frame order, and only as new files
//     (create_new_for_writing), so a file created ahead can be nothing but
//     the frame's own new file. The writes then run side by side.
//   - A name that cannot be created new (it exists: a file, a link, the
//     input; or its folder is gone) is written in its turn by the run's own
//     thread: once every frame before it is stored and printed, and while no
//     later file is created, through the serial loop's own steps (read, the
//     input check, creating or truncating). The disk then looks to it as it
//     looks to the serial loop.
//   - A frame that fails stops every later frame: nothing more is created or
//     started, and the files created ahead for it (unless its failure is the
//     write itself, whose partial file the serial loop leaves too) and for
//     later frames are removed at the end. Frames before it complete and are
//     printed.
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

// The default number of workers, from the benchmark's runs on a 15-core
// machine (see the README's performance section). Below kSerialBelow bytes
// an image costs less to write than its file costs to create, and files are
// created by the run's thread alone, so workers add CPU time but no speed:
// the serial loop runs. Up to kFewWorkersBelow, three workers are as fast as
// any number; above it, six are the fastest.
constexpr std::int32_t kSerialBelow = 8 * 1024;
constexpr std::int32_t kFewWorkersBelow = 64 * 1024;
constexpr std::int32_t kFewWorkers = 3;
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
    int output;          ///< the file created new for it, or -1: written in its turn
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
    std::condition_variable frame_ready;  ///< workers wait here for frames
    std::condition_variable frame_done;   ///< the run's thread waits here
    std::int32_t dispatched;     ///< frames in the ring or done: 0 to dispatched - 1
    std::int32_t taken;          ///< frames a worker has taken or passed over
    std::int32_t committed;      ///< frames printed and stored
    std::int32_t first_failure;  ///< the earliest frame that failed, or kNoFailure
    bool closing;                ///< nothing more will be handed out
};

Slot* slot_of(Pipeline* p, std::int32_t index) {
    return &p->slots[index % p->slot_count];
}

bool read_into_slot(const Pipeline& p, Slot* slot) {
    return read_located_frame(p.input, slot->location, slot->image, p.length, p.info->height,
                              p.info->top_down, nullptr) == 0;
}

/// A worker's part: reads the frame and writes it into its new file.
Outcome read_and_write(const Pipeline& p, Slot* slot) {
    if (!read_into_slot(p, slot)) {
        return kUnreadable;
    }
    return write_bmp_to(slot->output, slot->image, p.length) == kBmpStored ? kStored
                                                                             : kCannotWrite;
}

/// The serial loop's steps for a name that exists: read, the input check,
/// then creating or truncating the file.
Outcome store_in_turn(const Pipeline& p, Slot* slot) {
    if (!read_into_slot(p, slot)) {
        return kUnreadable;
    }
    if (is_same_file(p.input, slot->name)) {
        return kIsInput;
    }
    std::int32_t result = store_bmp_file(slot->name, slot->image, p.length);
    return result == kBmpStored ? kStored : result == kBmpCannotOpen ? kCannotOpen : kCannotWrite;
}

/// Records a frame's outcome; a failure stops every later frame.
void finish_frame(Pipeline* p, Slot* slot, Outcome outcome) {
    if (outcome != kStored && outcome != kAbandoned && slot->index < p->first_failure) {
        p->first_failure = slot->index;
    }
    slot->outcome = outcome;
}

void work(Pipeline* p) {
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->frame_ready.wait(lock, [&] { return p->taken < p->dispatched || p->closing; });
        if (p->taken == p->dispatched) {
            return;
        }
        Slot* slot = slot_of(p, p->taken);
        ++p->taken;
        if (slot->output < 0) {
            continue;  // its name exists: the run's thread writes it in its turn
        }
        bool wanted = p->first_failure > slot->index;
        lock.unlock();
        Outcome outcome = wanted ? read_and_write(*p, slot) : kAbandoned;
        close_file(slot->output);
        lock.lock();
        finish_frame(p, slot, outcome);
        p->frame_done.notify_one();
    }
}

/// The walk of the frames and their names, on the run's own thread.
struct Dispatch {
    FrameWalk walk;
    char name[name_capacity];
    std::int32_t next;   ///< the next frame to find
    bool ended;          ///< no more frames will be found
    bool frame_missing;  ///< the walk found no frame `next`
    bool in_turn;        ///< the latest frame waits for its turn
};

/// Finds the next frame, names it and creates its file where the name is
/// new. The slot is not yet in the workers' view, so no lock is needed.
void find_next_frame(Pipeline* p, Dispatch* d) {
    Slot* slot = slot_of(p, d->next);
    if (!next_frame(&d->walk, &slot->location)) {
        d->ended = true;
        d->frame_missing = true;
        return;
    }
    slot->index = d->next;
    slot->outcome = kPending;
    std::strcpy(slot->name, d->name);
    slot->output = create_new_for_writing(slot->name);
    slot->created_ahead = slot->output >= 0;
    // Until a frame whose name exists is written, no later file is created:
    // none may appear where that name may lead.
    d->in_turn = slot->output < 0;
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

/// One step of the run's thread, with the lock held: prints the next frame
/// when it is done, writes it when it waits for its turn, or finds more
/// frames. Returns false when there is nothing to do but wait.
bool step_run(Pipeline* p, Dispatch* d, std::unique_lock<std::mutex>& lock, char* foc,
              std::int32_t* stored, std::int32_t* next_tenth, int* result) {
    Slot* next = slot_of(p, p->committed);
    if (p->committed < p->dispatched && next->outcome != kPending) {
        lock.unlock();
        bool go_on = commit_frame(p, *next, foc, stored, next_tenth);
        lock.lock();
        if (!go_on) {
            p->first_failure = p->committed;
            *result = -1;
            return true;
        }
        ++p->committed;
        return true;
    }
    if (d->in_turn && p->committed == p->dispatched - 1) {
        lock.unlock();
        Outcome outcome = store_in_turn(*p, next);
        lock.lock();
        finish_frame(p, next, outcome);
        d->in_turn = false;
        return true;
    }
    if (p->committed == p->dispatched && d->ended) {
        if (d->frame_missing) {
            print_unreadable_frame(d->next);
        }
        *result = d->frame_missing ? -1 : 0;
        return true;
    }
    if (!d->ended && !d->in_turn && p->dispatched < p->committed + p->slot_count &&
        p->first_failure == kNoFailure) {
        lock.unlock();
        find_next_frame(p, d);
        lock.lock();
        if (!d->frame_missing) {
            ++p->dispatched;
            if (!d->in_turn) {
                p->frame_ready.notify_one();
            }
        }
        return true;
    }
    return false;
}

/// The run's own thread. Returns 0, or -1 after the message of the frame
/// that ended the run.
int run_frames(Pipeline* p, char* foc, std::int32_t* stored) {
    Dispatch d;
    start_frame_walk(p->input, p->info->movi_position, &d.walk);
    std::strcpy(d.name, foc);
    d.next = 0;
    d.ended = p->info->frame_count <= 0;
    d.frame_missing = false;
    d.in_turn = false;
    std::int32_t next_tenth = 1;
    int result = 1;
    std::unique_lock<std::mutex> lock(p->mutex);
    while (result > 0) {
        if (!step_run(p, &d, lock, foc, stored, &next_tenth, &result)) {
            p->frame_done.wait(lock);
        }
    }
    return result;
}

/// Removes the files created ahead that the serial loop would not have
/// made: those of every frame after the one that ended the run, and its own
/// unless it was written (the last frame before the name ran out) or its
/// write failed (the serial loop leaves that partial file too). Called once
/// every worker has ended.
void remove_files_ahead(Pipeline* p) {
    for (std::int32_t index = p->committed; index < p->dispatched; ++index) {
        Slot* slot = slot_of(p, index);
        bool written = slot->outcome == kStored || slot->outcome == kCannotWrite;
        if (slot->created_ahead && !(index == p->committed && written)) {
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
    p->frame_ready.notify_all();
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
    if (image_length < kSerialBelow || cores < 2) {
        return 1;
    }
    // The run's own thread walks, creates the files and prints; it keeps a
    // core of its own.
    std::int64_t spare = static_cast<std::int64_t>(cores) - 1;
    std::int64_t wanted = image_length < kFewWorkersBelow ? kFewWorkers : kMaxWorkers;
    return static_cast<std::int32_t>(spare < wanted ? spare : wanted);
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
