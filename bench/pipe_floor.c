/* The floor of a run that reads its input through a pipe: takes every
 * byte from standard input and keeps none, moving the pipe's pages to
 * /dev/null without copying them. `cat FILE | pipe_floor` then costs what
 * cat and the pipe cost, and nothing a reader could save. Linux only.
 *
 *   cc -O2 -o pipe_floor bench/pipe_floor.c
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { kPipeSize = 1 << 20, kChunk = 1 << 20 };

int main(void) {
    /* The pipe as large as the program makes its input pipe. */
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeSize);
    int sink = open("/dev/null", O_WRONLY);
    if (sink < 0) {
        perror("/dev/null");
        return 1;
    }
    for (;;) {
        ssize_t moved = splice(STDIN_FILENO, NULL, sink, NULL, kChunk, SPLICE_F_MOVE);
        if (moved == 0) {
            return 0;
        }
        if (moved < 0) {
            perror("splice");
            return 1;
        }
    }
}
