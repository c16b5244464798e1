// Loaded with LD_PRELOAD into a benchmark run: every call that would wait for data to reach the
// disk returns at once, successfully. bench/compare.sh --goals times the same run with and
// without it, which is what making the output durable costs.
#include <fcntl.h>
#include <unistd.h>

extern "C" {

int fsync(int) {
    return 0;
}

int fdatasync(int) {
    return 0;
}

int syncfs(int) {
    return 0;
}

int sync_file_range(int, off64_t, off64_t, unsigned int) {
    return 0;
}

}  // extern "C"
