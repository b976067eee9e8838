/* A speed reference for a run of all frames of a file: what a run costs when
 * each frame goes from the input to its own file with the least work we know.
 * THREADS threads take frame numbers from one counter; each writes frame k as
 * outKKKK.bmp (the 54-byte header, then the frame's rows) into an unnamed
 * file of the output folder whose whole size is reserved first, with writev
 * (header and mapped bytes) from the input mapped once, in pieces of kPiece
 * bytes, and links it under its name when whole.
 * Rows of a file stored top row first are turned by the order of the buffers.
 * The header's sizes are right; its other fields are not this program's
 * concern. Linux only.
 *
 *   cc -O2 -pthread -o file_shape bench/file_shape.c
 *   file_shape INPUT.avi THREADS [OUTPUT_FOLDER]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum {
    kChunkHeader = 8,    /* tag and size in front of every RIFF chunk */
    kListType = 4,       /* the type of a RIFF or LIST chunk, in front of its chunks */
    kInfoWidth = 4,      /* BITMAPINFOHEADER.biWidth in the strf chunk */
    kInfoHeight = 8,     /* BITMAPINFOHEADER.biHeight, below 0 for top row first */
    kInfoFields = 12,    /* what is read of the strf chunk */
    kBmpHeader = 54,     /* file header and BITMAPINFOHEADER */
#ifndef PIECE
    kPiece = 1 << 18,    /* the most bytes of one writev; cc -DPIECE=N tries another */
#else
    kPiece = PIECE,
#endif
    kMaxThreads = 256,
    kMaxFrames = 1 << 24,
};

struct Input {
    const uint8_t* bytes;
    uint64_t length;
    int64_t width, height;  /* height above 0 */
    int top_down;
    uint64_t frame_size, row_size;
    uint64_t* frames;  /* offset of each frame's data, in file order */
    int frame_count;
    int folder;
    int threads;
    atomic_int next;     /* the next frame to store */
    atomic_int leaving;  /* threads done with storing */
};

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_le(uint8_t* p, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

static int has_tag(const uint8_t* p, const char* tag) {
    return memcmp(p, tag, 4) == 0;
}

/* A frame chunk: "NNdb" or "NNdc", as long as a frame. */
static int is_frame(const struct Input* in, const uint8_t* chunk, uint64_t size) {
    return in->frame_size > 0 && size == in->frame_size && chunk[2] == 'd' &&
           (chunk[3] == 'b' || chunk[3] == 'c');
}

static int add_frame(struct Input* in, uint64_t offset) {
    if (in->frame_count == kMaxFrames) {
        return 0;
    }
    if ((in->frame_count & (in->frame_count - 1)) == 0) {  /* 0, 1, 2, 4, ...: grow */
        size_t room = in->frame_count == 0 ? 1 : 2 * (size_t)in->frame_count;
        uint64_t* grown = realloc(in->frames, room * sizeof *grown);
        if (grown == NULL) {
            return 0;
        }
        in->frames = grown;
    }
    in->frames[in->frame_count++] = offset;
    return 1;
}

/* Walks the chunks in [begin, end) in file order, into every RIFF and LIST
 * (the AVIX parts of a large file too): the first strf gives the frame size,
 * the frame chunks after it the frames. */
static int walk(struct Input* in, uint64_t begin, uint64_t end, int depth) {
    uint64_t at = begin;
    while (depth < 8 && at + kChunkHeader <= end) {
        const uint8_t* chunk = in->bytes + at;
        uint64_t size = le32(chunk + 4);
        uint64_t data = at + kChunkHeader;
        if (size > end - data) {
            size = end - data;  /* a cut chunk: as much as there is */
        }
        if ((has_tag(chunk, "RIFF") || has_tag(chunk, "LIST")) && size >= kListType) {
            if (!walk(in, data + kListType, data + size, depth + 1)) {
                return 0;
            }
        } else if (has_tag(chunk, "strf") && in->frame_size == 0 && size >= kInfoFields) {
            int32_t height = (int32_t)le32(chunk + kChunkHeader + kInfoHeight);
            in->width = (int32_t)le32(chunk + kChunkHeader + kInfoWidth);
            in->top_down = height < 0;
            in->height = height < 0 ? -(int64_t)height : height;
            in->row_size = (3 * (uint64_t)in->width + 3) / 4 * 4;
            in->frame_size = in->row_size * (uint64_t)in->height;
        } else if (is_frame(in, chunk, size) && !add_frame(in, data)) {
            return 0;
        }
        at = data + size + (size & 1);
    }
    return 1;
}

static void bmp_header(const struct Input* in, uint8_t* header) {
    memset(header, 0, kBmpHeader);
    header[0] = 'B';
    header[1] = 'M';
    put_le(header + 2, kBmpHeader + in->frame_size, 4);  /* file size */
    put_le(header + 10, kBmpHeader, 4);                  /* offset of the pixels */
    put_le(header + 14, 40, 4);                          /* BITMAPINFOHEADER size */
    put_le(header + 18, (uint64_t)in->width, 4);
    put_le(header + 22, (uint64_t)in->height, 4);        /* rows bottom first */
    put_le(header + 26, 1, 2);                           /* planes */
    put_le(header + 28, 24, 2);                          /* bits per pixel */
    put_le(header + 34, in->frame_size, 4);              /* image size */
}

/* Writes every byte the buffers hold, in writev calls of at most kPiece bytes. */
static int write_buffers(int fd, struct iovec* buffers, int count) {
    int at = 0;
    while (at < count) {
        uint64_t batch = 0;
        int n = 0;
        while (at + n < count && n < IOV_MAX && batch < kPiece) {
            batch += buffers[at + n++].iov_len;
        }
        /* The last buffer is cut where the piece ends, for this call only. */
        struct iovec* last = &buffers[at + n - 1];
        size_t whole = last->iov_len;
        last->iov_len -= batch > kPiece ? (size_t)(batch - kPiece) : 0;
        ssize_t put = writev(fd, buffers + at, n);
        last->iov_len = whole;
        if (put <= 0) {
            if (put < 0 && errno == EINTR) {
                continue;
            }
            return 0;
        }
        for (size_t left = (size_t)put; left > 0;) {
            size_t step = left < buffers[at].iov_len ? left : buffers[at].iov_len;
            buffers[at].iov_base = (uint8_t*)buffers[at].iov_base + step;
            buffers[at].iov_len -= step;
            left -= step;
            at += buffers[at].iov_len == 0;
        }
    }
    return 1;
}

static int link_file(int fd, int folder, const char* name) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) {
        return 1;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

/* Drops the mapping's pages inside [bytes, bytes + length), not the page
 * cache's. */
static void forget_pages(const uint8_t* bytes, uint64_t length) {
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t begin = ((uintptr_t)bytes + page - 1) / page * page;
    uintptr_t end = ((uintptr_t)bytes + length) / page * page;
    if (end > begin) {
        madvise((void*)begin, end - begin, MADV_DONTNEED);
    }
}

/* Frame k into its file. `buffers` has room for the header and every row. */
static int store_frame(const struct Input* in, int k, const uint8_t* header,
                       struct iovec* buffers) {
    const uint8_t* pixels = in->bytes + in->frames[k];
    int count = 1;
    buffers[0].iov_base = (void*)header;
    buffers[0].iov_len = kBmpHeader;
    if (in->top_down) {
        for (int64_t row = in->height - 1; row >= 0; --row, ++count) {
            buffers[count].iov_base = (void*)(pixels + (uint64_t)row * in->row_size);
            buffers[count].iov_len = in->row_size;
        }
    } else {
        buffers[count].iov_base = (void*)pixels;
        buffers[count++].iov_len = in->frame_size;
    }
    int fd = openat(in->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror("O_TMPFILE");
        return 0;
    }
    char name[32];
    snprintf(name, sizeof name, "out%04d.bmp", k);
    int stored = fallocate(fd, 0, 0, (off_t)(kBmpHeader + in->frame_size)) == 0 &&
                 write_buffers(fd, buffers, count) && link_file(fd, in->folder, name);
    if (!stored) {
        perror(name);
    }
    close(fd);
    return stored;
}

static void* store_frames(void* argument) {
    struct Input* in = argument;
    uint8_t header[kBmpHeader];
    bmp_header(in, header);
    struct iovec* buffers = malloc(((size_t)in->height + 1) * sizeof *buffers);
    if (buffers == NULL) {
        return (void*)1;
    }
    void* failed = NULL;
    for (;;) {
        int k = atomic_fetch_add(&in->next, 1);
        if (k >= in->frame_count) {
            break;
        }
        if (!store_frame(in, k, header, buffers)) {
            failed = (void*)1;
            atomic_store(&in->next, in->frame_count);  /* the others stop too */
            break;
        }
    }
    free(buffers);
    /* Each thread unmaps its share of the input, where the end of the
     * process would unmap all of it in one thread. */
    uint64_t share = in->length / (uint64_t)in->threads + 1;
    uint64_t from = (uint64_t)atomic_fetch_add(&in->leaving, 1) * share;
    if (from < in->length) {
        forget_pages(in->bytes + from, share < in->length - from ? share : in->length - from);
    }
    return failed;
}

int main(int argc, char** argv) {
    int threads = argc >= 3 ? atoi(argv[2]) : 0;
    if (argc < 3 || argc > 4 || threads < 1 || threads > kMaxThreads) {
        fprintf(stderr, "usage: %s INPUT.avi THREADS [OUTPUT_FOLDER]\n", argv[0]);
        return 2;
    }
    struct Input in = {0};
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        perror(argv[1]);
        return 1;
    }
    in.length = (uint64_t)info.st_size;
    in.bytes = mmap(NULL, in.length, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (in.bytes == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    in.folder = open(argc == 4 ? argv[3] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in.folder < 0) {
        perror("output folder");
        return 1;
    }
    if (!walk(&in, 0, in.length, 0) || in.frame_count == 0) {
        fprintf(stderr, "%s: no frames found\n", argv[1]);
        return 1;
    }
    in.threads = threads;
    atomic_init(&in.next, 0);
    atomic_init(&in.leaving, 0);
    pthread_t ids[kMaxThreads];
    int started = 0;
    while (started < threads && pthread_create(&ids[started], NULL, store_frames, &in) == 0) {
        ++started;
    }
    int failed = started == 0;
    for (int i = 0; i < started; ++i) {
        void* result;
        pthread_join(ids[i], &result);
        failed |= result != NULL;
    }
    return failed ? 1 : 0;
}
