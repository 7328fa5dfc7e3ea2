// Reads what a Linux virtual console holds that the shell cannot: its 16
// palette entries. Runs inside the test VM, built static.
//
//   vt-probe palette /dev/tty1    prints the 48 bytes as hex on one line
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int PrintPalette(const char* device) {
    int fd = open(device, O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        std::perror(device);
        return 1;
    }
    unsigned char map[48];
    if (ioctl(fd, GIO_CMAP, map) != 0) {
        std::perror("GIO_CMAP");
        return 1;
    }
    for (unsigned char byte : map) {
        std::printf("%02x", byte);
    }
    std::printf("\n");
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "palette") == 0) {
        return PrintPalette(argv[2]);
    }
    std::fputs("usage: vt-probe palette TTY\n", stderr);
    return 2;
}
