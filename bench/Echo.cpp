// bench-echo: writes back every byte its terminal sends, at once. The key to
// screen latency of this program is what the pseudo-terminal and the
// scheduler alone cost, the floor under the form's own latency.
#include <cstddef>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main() {
    int fd = open("/dev/tty", O_RDWR);
    if (fd < 0) {
        return 1;
    }
    termios settings;
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    char bytes[256];
    for (;;) {
        ssize_t count = read(fd, bytes, sizeof bytes);
        if (count <= 0 || write(fd, bytes, std::size_t(count)) != count) {
            return 0;
        }
    }
}
