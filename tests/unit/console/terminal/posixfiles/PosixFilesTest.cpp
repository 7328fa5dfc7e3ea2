// The POSIX file primitives on their own, against real files.
#include "console/terminal/PosixFiles.h"
#include "unit/console/terminal/posixfiles/ChildProcess.h"

#include <atomic>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace {

class PosixFilesTest : public ::testing::Test {
  protected:
    ScratchDir Dir;
};

// --- Create -------------------------------------------------------------------------

struct CreateCase {
    const char* What;
    std::function<std::string(const ScratchDir&)> Prepare; // returns the name to create
    int Expected;
};

const CreateCase CreateCases[] = {
    {"a directory of that name",
     [](const ScratchDir& dir) {
         std::filesystem::create_directory(dir / "korvid.app");
         return dir / "korvid.app";
     },
     -5},
    {"a missing directory", [](const ScratchDir& dir) { return dir / "gone/korvid.app"; }, -3},
    {"a file where a directory should be",
     [](const ScratchDir& dir) {
         WriteWholeFile(dir / "plain", "x");
         return dir / "plain/korvid.app";
     },
     -3},
    {"a symbolic link loop",
     [](const ScratchDir& dir) {
         std::filesystem::create_symlink("korvid.app", dir / "korvid.app");
         return dir / "korvid.app";
     },
     -3},
    {"a name too long", [](const ScratchDir& dir) { return dir / std::string(300, 'k'); }, -3},
    // Not a regular file: refused without waiting and without being opened.
    {"a FIFO with no reader",
     [](const ScratchDir& dir) {
         mkfifo((dir / "korvid.app").c_str(), 0666);
         return dir / "korvid.app";
     },
     -5},
    {"a socket",
     [](const ScratchDir& dir) {
         int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::string path = dir / "korvid.app";
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(listener);
         return path;
     },
     -5},
    {"a symbolic link to a device",
     [](const ScratchDir& dir) {
         std::filesystem::create_symlink("/dev/null", dir / "korvid.app");
         return dir / "korvid.app";
     },
     -5},
};

TEST_F(PosixFilesTest, CreateFailuresGiveDosNumbers) {
    for (const CreateCase& c : CreateCases) {
        ScratchDir dir;
        std::string name = c.Prepare(dir);
        EXPECT_EQ(PosixCreateFile(name.c_str()), c.Expected) << c.What;
    }
}

// A FIFO that someone reads is refused all the same, and the reader sees
// no byte and the end of the data; the FIFO stays.
TEST_F(PosixFilesTest, FifoWithAReaderIsRefusedAndLeftAlone) {
    std::string name = Dir / "korvid.app";
    ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(PosixCreateFile(name.c_str()), -5);
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0);
    close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(name));
}

// As the shell's > does: the file the link leads to is replaced, the link
// stays a link.
TEST_F(PosixFilesTest, CreateFollowsASymbolicLinkToARegularFile) {
    WriteWholeFile(Dir / "real.app", "the old application\r\n");
    std::filesystem::create_symlink("real.app", Dir / "korvid.app");
    int handle = PosixCreateFile((Dir / "korvid.app").c_str());
    ASSERT_GE(handle, 0);
    Byte bytes[3] = {'n', 'e', 'w'};
    EXPECT_EQ(PosixWriteFile(handle, bytes, 3), 0);
    EXPECT_EQ(PosixCloseFile(handle), 0);
    EXPECT_EQ(ReadWholeFile(Dir / "real.app"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "korvid.app"));
}

TEST_F(PosixFilesTest, CreateMakesAnOrdinaryFileClosedOnExec) {
    WriteWholeFile(Dir / "korvid.app", std::string(300, 'o'));
    int handle = PosixCreateFile((Dir / "korvid.app").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    struct stat info;
    ASSERT_EQ(fstat(handle, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0) << "not truncated";
    EXPECT_EQ(PosixCloseFile(handle), 0);
}

TEST_F(PosixFilesTest, TooManyOpenFiles) {
    ChildOutcome outcome = RunInChild([&] {
        rlimit limit = {16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            SkipChild("setrlimit");
        }
        while (dup(STDERR_FILENO) >= 0) {
        }
        _exit(-PosixCreateFile((Dir / "korvid.app").c_str()));
    });
    EXPECT_EQ(outcome.Status, 4);
}

// --- Write -----------------------------------------------------------------------------

// The create refuses devices, so the device is opened here: the write's
// ENOSPC is a disk full.
TEST_F(PosixFilesTest, FullDeviceIsADiskFull) {
    int handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    Byte bytes[128] = {};
    EXPECT_EQ(PosixWriteFile(handle, bytes, 128), 101);
    close(handle);
}

std::atomic<int> Interruptions{0};
void CountInterruption(int) {
    ++Interruptions;
}

// A slow reader on a pipe makes the kernel take each write in parts, and a
// timer that does not restart system calls interrupts it again and again.
TEST_F(PosixFilesTest, WriteRidesOutInterruptionsAndShortWrites) {
    constexpr int Size = 4 * 1024 * 1024;
    std::vector<Byte> bytes(Size);
    for (int i = 0; i < Size; ++i) {
        bytes[i] = static_cast<Byte>(i * 7 + i / 251);
    }
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t reader = fork();
    if (reader == 0) {
        close(pipeEnds[1]);
        long got = 0;
        bool same = true;
        Byte chunk[4096];
        for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                _exit(2);
            }
            for (ssize_t i = 0; i < n; ++i) {
                same = same && chunk[i] == bytes[got + i];
            }
            got += n;
            usleep(50);
        }
        _exit(got == Size && same ? 0 : 1);
    }
    close(pipeEnds[0]);

    struct sigaction interrupt = {}, before = {};
    interrupt.sa_handler = CountInterruption;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0; // no SA_RESTART
    sigaction(SIGALRM, &interrupt, &before);
    itimerval often = {{0, 200}, {0, 200}};
    Interruptions = 0;
    setitimer(ITIMER_REAL, &often, nullptr);

    int result = PosixWriteFile(pipeEnds[1], bytes.data(), Size);

    itimerval stop = {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    close(pipeEnds[1]);
    int status = 0;
    waitpid(reader, &status, 0);

    EXPECT_EQ(result, 0);
    EXPECT_GT(Interruptions.load(), 0) << "the timer never interrupted the write";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader did not get every byte in order";
}

// --- Close -------------------------------------------------------------------------------

TEST_F(PosixFilesTest, CloseClosesTheHandle) {
    int handle = PosixCreateFile((Dir / "korvid.app").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(PosixCloseFile(handle), 0);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(PosixCloseFile(handle), 6) << "a handle no longer open";
}

} // namespace
