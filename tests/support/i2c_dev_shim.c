// SPDX-License-Identifier: MIT
// A stand-in for /dev/i2c-0, loaded into the command-line I2C tools with
// LD_PRELOAD, so the tests can run them (no machine of the tests has an I2C
// bus) and hold pcfbus's output against theirs byte for byte. The bus has
// chips at the addresses of SHIM_CHIPS (a comma-separated list), each a
// 256-byte memory as a 24C02 reads it: a register pointer that a write's
// first byte sets and each byte read moves on, its bytes those of the file
// SHIM_IMAGE (byte n holds n without it). The bytes of every I2C_RDWR write
// go to the file SHIM_LOG, a line a message, as "w@0x50: 10 42 cc". Every
// other path and descriptor goes to the C library untouched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int shim_fd = -1;
static unsigned chosen;  // the address of I2C_SLAVE
static unsigned pointer;
static unsigned char memory[256];
static int loaded;

static void load(void) {
    if (loaded) return;
    loaded = 1;
    for (int i = 0; i < 256; ++i) memory[i] = (unsigned char)i;
    const char* image = getenv("SHIM_IMAGE");
    FILE* f = image ? fopen(image, "rb") : NULL;
    if (f) {
        if (fread(memory, 1, sizeof memory, f) == 0) memset(memory, 0xFF, sizeof memory);
        fclose(f);
    }
}

static int present(unsigned address) {
    const char* chips = getenv("SHIM_CHIPS");
    char list[512];
    snprintf(list, sizeof list, "%s", chips ? chips : "");
    char* save = NULL;
    for (char* t = strtok_r(list, ",", &save); t; t = strtok_r(NULL, ",", &save))
        if (strtoul(t, NULL, 0) == address) return 1;
    return 0;
}

static int is_bus(const char* path) { return path && (strcmp(path, "/dev/i2c-0") == 0 || strcmp(path, "/dev/i2c/0") == 0); }

static int open_bus(const char* path) {
    if (strcmp(path, "/dev/i2c/0") == 0) {
        errno = ENOENT;
        return -1;
    }
    int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    shim_fd = real_open("/dev/null", O_RDWR);
    return shim_fd;
}

#define PASS_OPEN(name)                                                                        \
    int name(const char* path, int flags, ...) {                                               \
        va_list a;                                                                             \
        va_start(a, flags);                                                                    \
        int mode = va_arg(a, int);                                                             \
        va_end(a);                                                                             \
        if (is_bus(path)) return open_bus(path);                                               \
        int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
        return real(path, flags, mode);                                                        \
    }
PASS_OPEN(open)
PASS_OPEN(open64)

int __open_2(const char* path, int flags) {
    if (is_bus(path)) return open_bus(path);
    int (*real)(const char*, int) = (int (*)(const char*, int))dlsym(RTLD_NEXT, "__open_2");
    return real(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (is_bus(path)) return open_bus(path);
    int (*real)(const char*, int) = (int (*)(const char*, int))dlsym(RTLD_NEXT, "__open64_2");
    return real(path, flags);
}

static void log_write(const struct i2c_msg* m) {
    const char* name = getenv("SHIM_LOG");
    FILE* f = name ? fopen(name, "a") : NULL;
    if (!f) return;
    fprintf(f, "w@0x%02x:", m->addr);
    for (unsigned i = 0; i < m->len; ++i) fprintf(f, " %02x", m->buf[i]);
    fputc('\n', f);
    fclose(f);
}

static int no_answer(void) {
    errno = ENXIO;
    return -1;
}

static int rdwr(struct i2c_rdwr_ioctl_data* d) {
    for (unsigned n = 0; n < d->nmsgs; ++n) {
        struct i2c_msg* m = &d->msgs[n];
        if (!present(m->addr)) return no_answer();
        if (m->flags & I2C_M_RD) {
            for (unsigned i = 0; i < m->len; ++i) m->buf[i] = memory[pointer++ & 0xFF];
        } else {
            log_write(m);
            if (m->len > 0) pointer = m->buf[0];
        }
    }
    return (int)d->nmsgs;
}

static int smbus(struct i2c_smbus_ioctl_data* s) {
    if (!present(chosen)) return no_answer();
    union i2c_smbus_data* data = s->data;
    const unsigned c = s->command;
    const int read = s->read_write == I2C_SMBUS_READ;
    switch (s->size) {
        case I2C_SMBUS_QUICK: return 0;
        case I2C_SMBUS_BYTE:
            if (read) data->byte = memory[pointer++ & 0xFF];
            else pointer = c;
            return 0;
        case I2C_SMBUS_BYTE_DATA:
            if (read) data->byte = memory[c];
            pointer = c + 1;
            return 0;
        case I2C_SMBUS_WORD_DATA:
            if (read) data->word = (unsigned short)(memory[c] | memory[(c + 1) & 0xFF] << 8);
            pointer = c + 2;
            return 0;
        case I2C_SMBUS_I2C_BLOCK_BROKEN:
        case I2C_SMBUS_I2C_BLOCK_DATA:
            if (read)
                for (unsigned i = 0; i < data->block[0]; ++i) data->block[1 + i] = memory[(c + i) & 0xFF];
            pointer = c + data->block[0];
            return 0;
        default: errno = EOPNOTSUPP; return -1;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list a;
    va_start(a, request);
    void* arg = va_arg(a, void*);
    va_end(a);
    if (fd != shim_fd || shim_fd < 0) {
        int (*real)(int, unsigned long, void*) = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
        return real(fd, request, arg);
    }
    load();
    switch (request) {
        case I2C_FUNCS:
            *(unsigned long*)arg = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
                                   I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_I2C_BLOCK;
            return 0;
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: chosen = (unsigned)(unsigned long)arg; return 0;
        case I2C_PEC: return 0;
        case I2C_RDWR: return rdwr(arg);
        case I2C_SMBUS: return smbus(arg);
        default: errno = ENOTTY; return -1;
    }
}
