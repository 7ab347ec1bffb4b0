/* A frame-hook module for the tests: it writes what it sees to the log file named by its
 * first argument, and marks each picture (first luma sample inverted) so the caller can
 * see that writes reach the frame. Built three ways: complete, without Process, and
 * without Configure. */
#include "FrameHookModule.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int framesSeen; /* by every hook of this module: one copy per process */

int TestFramesSeen(void) {
    return framesSeen;
}

typedef struct {
    FILE* log;
    int frames;
} HookContext;

#ifndef VHOOK_NO_CONFIGURE
int Configure(void** ctx, int argc, char* argv[]) {
    char cwd[4096];
    HookContext* c;
    int i;
    if (argc < 2)
        return 1;
    if (argc > 2 && strcmp(argv[2], "fail") == 0)
        return 5;
    c = calloc(1, sizeof *c);
    if (!c)
        return 2;
    c->log = fopen(argv[1], "a");
    if (!c->log) {
        free(c);
        return 3;
    }
    if (!getcwd(cwd, sizeof cwd))
        strcpy(cwd, "?");
    fprintf(c->log, "configure cwd=%s argc=%d", cwd, argc);
    for (i = 0; i < argc; ++i)
        fprintf(c->log, " [%s]", argv[i]);
    fprintf(c->log, "\n");
    fflush(c->log);
    *ctx = c;
    return 0;
}
#endif

#ifndef VHOOK_NO_PROCESS
void Process(void* ctx, FrameHookPicture* picture, int pix_fmt, int width, int height, int64_t pts) {
    HookContext* c = ctx;
    ++framesSeen;
    if (!c)
        return;
    ++c->frames;
    fprintf(c->log, "frame %dx%d fmt=%d pts=%lld y0=%d\n", width, height, pix_fmt, (long long)pts,
            picture->data[0][0]);
    picture->data[0][0] = (uint8_t)(255 - picture->data[0][0]);
}
#endif

void Release(void* ctx) {
    HookContext* c = ctx;
    if (!c)
        return;
    fprintf(c->log, "release frames=%d\n", c->frames);
    fclose(c->log);
    free(c);
}
