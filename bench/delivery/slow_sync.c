/* A slow disk for the pass bench: preloaded (LD_PRELOAD), it makes every fsync
 * and fdatasync of the process wait VARTELO_SLOW_SYNC_MS milliseconds (5 when
 * unset) before the real call, as a busy hard disk or a network share would.
 * The program's own work per order then shows how many syncs its commits wait
 * for, which a fast SSD hides. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

typedef int (*sync_call)(int);

static long delay_ns(void) {
    static long cached = -1;
    long ns = __atomic_load_n(&cached, __ATOMIC_RELAXED);
    if (ns < 0) {
        const char* text = getenv("VARTELO_SLOW_SYNC_MS");
        const long ms = text && *text ? atol(text) : 5;
        ns = (ms > 0 ? ms : 0) * 1000000L;
        __atomic_store_n(&cached, ns, __ATOMIC_RELAXED);
    }
    return ns;
}

static void wait_for_disk(void) {
    /* The caller's errno is its own: a sleep cut short must not leave EINTR. */
    const int saved = errno;
    struct timespec left = {delay_ns() / 1000000000L, delay_ns() % 1000000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
    errno = saved;
}

static sync_call real_call(sync_call* slot, const char* name) {
    sync_call call = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!call) {
        call = (sync_call)dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, call, __ATOMIC_RELEASE);
    }
    return call;
}

int fsync(int fd) {
    static sync_call real;
    sync_call call = real_call(&real, "fsync");
    wait_for_disk();
    if (!call) {
        errno = ENOSYS;
        return -1;
    }
    return call(fd);
}

int fdatasync(int fd) {
    static sync_call real;
    sync_call call = real_call(&real, "fdatasync");
    wait_for_disk();
    if (!call) {
        errno = ENOSYS;
        return -1;
    }
    return call(fd);
}
