/* Stands in for yt-dlp in the window benchmark: appends the monotonic clock (nanoseconds) to
 * the file named by TOVRA_BENCH_STAMP and answers a version query. */

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char *path = getenv("TOVRA_BENCH_STAMP");
    if (path != NULL) {
        FILE *file = fopen(path, "a");
        if (file != NULL) {
            fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            fclose(file);
        }
    }
    puts("2099.01.01");
    return 0;
}
