// The redo rule of the threaded run (driver/frame_turn.h), called directly
// on a ring left as a failed write leaves it: three frames of a file given
// slots, each with a file made ahead and written with the wrong bytes, and
// every slot taken back. redo_serially must take back every file made
// ahead and store the frames again with the serial steps, so that the
// folder ends as the serial loop leaves it: all frames whole, or, when a
// write fails again (the test seam), the frames before it whole, its
// message printed and nothing of it or of any later frame left.
#include "driver/frame_turn.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avi/frame_source.h"
#include "bmp/frame_image.h"
#include "driver/driver.h"
#include "platform/file_io.h"
#include "support/avi_fixture.h"
#include "support/file_io_seam.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

constexpr std::int32_t kWidth = 4;
constexpr std::int32_t kHeight = 2;
constexpr std::int32_t kFrames = 3;

/// A run of a three-frame video in `dir`, its frames given slots with files
/// made ahead that hold the wrong bytes, all slots the run's thread's.
class FailedRing {
public:
    explicit FailedRing(const ScopedTempDir& dir) {
        vidrask_test::write_file(dir.file("in.avi"), vidrask_test::make_avi(kWidth, kHeight,
                                                                            kFrames, 25));
        run_.input = vidrask::open_for_reading(dir.file("in.avi").c_str());
        EXPECT_EQ(vidrask::read_avi_header(vidrask::file_source(run_.input), &run_.info), 0);
        EXPECT_EQ(vidrask::make_frame_image(&run_.image, kWidth, kHeight, 3),
                  vidrask::kImageMade);
        first_name_ = dir.file("f0.bmp");
        run_.folder = vidrask::open_output_folder(first_name_.c_str());
        vidrask::start_frame_walk(vidrask::file_source(run_.input), run_.info.movi_position,
                                  &walk_);
        p_ = std::make_unique<vidrask::Pipeline>();
        vidrask::Pipeline* p = p_.get();
        p->run = &run_;
        p->folder_fd = run_.folder.fd;
        p->slot_count = 2 * kFrames;
        p->walk = &walk_;
        Bytes wrong(static_cast<std::size_t>(run_.image.length), 0x5A);
        for (std::int32_t i = 0; i < kFrames; ++i) {
            vidrask::Slot* slot = vidrask::slot_of(p, i);
            EXPECT_TRUE(vidrask::next_frame(&walk_, &slot->location));
            slot->index = i;
            std::string name = dir.file("f" + std::to_string(i) + ".bmp");
            std::snprintf(slot->name, sizeof slot->name, "%s", name.c_str());
            slot->image = run_.image.buffer;
            slot->read_failed = false;
            slot->in_pipes = false;
            slot->file = vidrask::open_ahead(&run_.folder, slot->name, true);
            vidrask::write_ahead(p->folder_fd, &slot->file, wrong.data(), run_.image.length);
        }
        p->dispatched = kFrames;
        p->walk_ended = true;
        p->last_in_turn = -1;
        p->last_unnamed = -1;
    }
    ~FailedRing() {
        vidrask::close_output_folder(run_.folder);
        vidrask::close_file(run_.input);
        std::free(run_.image.buffer);
    }
    FailedRing(const FailedRing&) = delete;
    FailedRing& operator=(const FailedRing&) = delete;

    /// redo_serially with the names counted from frame 0's; its console text.
    std::string redo(vidrask::RunEnd* end) {
        char foc[vidrask::name_capacity];
        std::snprintf(foc, sizeof foc, "%s", first_name_.c_str());
        return vidrask_test::capture_stdout(
            [&] { *end = vidrask::redo_serially(p_.get(), foc, p_->dispatched); });
    }
    const vidrask::Run& run() const { return run_; }

private:
    vidrask::Run run_;
    vidrask::FrameWalk walk_;
    std::unique_ptr<vidrask::Pipeline> p_;
    std::string first_name_;
};

std::vector<std::string> frame_names(std::int32_t count) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        names.push_back("f" + std::to_string(i) + ".bmp");
    }
    names.push_back("in.avi");
    return names;
}

TEST(RedoRuleTest, TheFramesInTheRingAreStoredAgainWithTheSerialSteps) {
    struct Case {
        const char* what;
        const char* failures;
        vidrask::RunEnd end;
        std::int32_t whole;  ///< frames stored whole
        std::string printed;
    };
    const Case cases[] = {
        {"every write goes through", "", vidrask::kRunComplete, kFrames, ""},
        {"the write of frame 1 fails again", "write_all:ENOSPC_created=1",
         vidrask::kRunFailed, 1, "Chyba: nelze zapsat data\n"},
        {"the file of frame 2 cannot be made", "create_unnamed_in:EMFILE_after_calls=2;create_new_in:EMFILE;open_to_rewrite_in:EMFILE",
         vidrask::kRunFailed, 2, "Chyba: soubor nelze otevrit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        FailedRing ring(dir);
        ASSERT_TRUE(vidrask_test::seam::set_failures(c.failures));
        vidrask::RunEnd end = vidrask::kRunGoesOnSerially;
        std::string printed = ring.redo(&end);
        vidrask_test::seam::set_failures("");
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(ring.run().stored, c.whole);
        EXPECT_EQ(vidrask_test::list_dir(dir.path()), frame_names(c.whole));
        for (std::int32_t i = 0; i < c.whole; ++i) {
            EXPECT_TRUE(vidrask_test::read_file(dir.file("f" + std::to_string(i) + ".bmp")) ==
                        vidrask_test::frame_bmp(kWidth, kHeight, i))
                << "frame " << i;
        }
    }
}

}  // namespace
