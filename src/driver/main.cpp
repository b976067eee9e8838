// The program's entry point. The exit status is decided here alone:
// 0 after the help screen and after a run that succeeded, 2 when the
// arguments are refused, 1 when the run failed; a run that an interruption
// stopped ends by that interruption, after its count line.
#include <cstdint>

#include "cli/cli.h"
#include "driver/driver.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitBadArguments = 2;

int run(int argc, char** argv) {
    // Progress reaches a pipe (`vidrask ... | tee log`) as it happens, not
    // only when the run ends.
    vidrask::set_up_standard_output();
    vidrask::install_interrupt_handling();
    char fic[vidrask::name_capacity];
    char foc[vidrask::name_capacity];
    std::int32_t sl = 0;
    int arguments = vidrask::read_arguments(argc, argv, fic, foc, &sl);
    if (arguments > 0) {
        return kExitSuccess;
    }
    if (arguments < 0) {
        return kExitBadArguments;
    }
    int result = vidrask::extract_frames(fic, foc, sl);
    if (vidrask::interruption() != 0) {
        vidrask::end_by_interruption(vidrask::interruption());
    }
    return result < 0 ? kExitRunFailed : kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    return vidrask::run_with_utf8_arguments(argc, argv, run);
}
