// The application file writer on real files: each failure made for real in a
// child process, which then ends the way the program would.
#include "MissingProgram.h"
#include "appfile/ApplicationFile.h"
#include "console/CoreState.h"
#include "unit/appfile/SampleApplication.h"
#include "unit/console/terminal/posixfiles/ChildProcess.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

class RealFileTest : public ::testing::Test {
  protected:
    ScratchDir Dir;
    std::string AppFile = Dir / "korvid.app";

    // Runs the writer on the sample in the scratch directory, in a child
    // prepared by `prepare`.
    ChildOutcome WriteSampleInChild(const std::function<void()>& prepare = [] {}) {
        return WriteInChild(SampleForm(), prepare);
    }
    ChildOutcome WriteInChild(const ApplicationForm& form, const std::function<void()>& prepare) {
        return RunInChild([&] {
            ResetPcState();
            prepare();
            EnterDirectory(Dir.Path);
            WriteApplicationFile(form);
        });
    }
};

#define SKIP_IF_CHILD_COULD_NOT(outcome)                                                           \
    if ((outcome).Skipped) {                                                                       \
        GTEST_SKIP() << (outcome).Stdout;                                                          \
    }

// --- Written -------------------------------------------------------------------------------

TEST_F(RealFileTest, LongerExistingFileIsReplacedByTheApplication) {
    WriteWholeFile(AppFile, std::string(5000, 'x'));
    ChildOutcome outcome = WriteSampleInChild();
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Stdout, "");
    EXPECT_EQ(ReadWholeFile(AppFile), SampleText);
}

TEST_F(RealFileTest, NewFileIsAnOrdinaryFileUnderTheUmask) {
    ChildOutcome outcome = WriteSampleInChild([] { umask(027); });
    EXPECT_EQ(outcome.Status, 0);
    struct stat info;
    ASSERT_EQ(stat(AppFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadWholeFile(AppFile), SampleText);
}

TEST_F(RealFileTest, EmptyHandleLeavesTheOldFileAsItWas) {
    WriteWholeFile(AppFile, "old\r\n");
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, AppFile.c_str(), old, 0), 0);
    ApplicationForm form = SampleForm();
    form.Answers[Handle] = Text{};
    ChildOutcome outcome = WriteInChild(form, [] {});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Stdout, "");
    EXPECT_EQ(ReadWholeFile(AppFile), "old\r\n");
    struct stat info;
    ASSERT_EQ(stat(AppFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000) << "the file was opened for writing";
}

// The new file takes the old one's place with the old one's permissions;
// a hard link to the old file still shows the old application.
TEST_F(RealFileTest, ReplacedFileKeepsItsPermissionsAndItsOtherNamesTheOldText) {
    WriteWholeFile(AppFile, "the old application\r\n");
    ASSERT_EQ(chmod(AppFile.c_str(), 0604), 0);
    ASSERT_EQ(link(AppFile.c_str(), (Dir / "kept.app").c_str()), 0);
    ChildOutcome outcome = WriteSampleInChild([] { umask(077); });
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(ReadWholeFile(AppFile), SampleText);
    EXPECT_EQ(ReadWholeFile(Dir / "kept.app"), "the old application\r\n");
    struct stat info;
    ASSERT_EQ(stat(AppFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// A directory that takes no new file from this user, holding a file the
// user may write: written in place, as a shell's > would.
TEST_F(RealFileTest, FileInADirectoryThatTakesNoNewFileIsWrittenInPlace) {
    WriteWholeFile(AppFile, std::string(5000, 'x'));
    std::filesystem::permissions(AppFile, std::filesystem::perms::all);
    std::filesystem::permissions(Dir.Path, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
    ChildOutcome outcome = WriteSampleInChild([] { BecomeUnprivileged(); });
    std::filesystem::permissions(Dir.Path, std::filesystem::perms::all);
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(ReadWholeFile(AppFile), SampleText);
}

// --- Refused at the create -----------------------------------------------------------------

TEST_F(RealFileTest, ReadOnlyFileOfAnotherUserIsAccessDenied) {
    WriteWholeFile(AppFile, "the old application\r\n");
    std::filesystem::permissions(AppFile, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
    std::filesystem::permissions(Dir.Path, std::filesystem::perms::all);
    ChildOutcome outcome = WriteSampleInChild([] { BecomeUnprivileged(); });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 5);
    EXPECT_EQ(outcome.Stdout, "Runtime error 005 at 0001:0010.\r\n");
    EXPECT_EQ(ReadWholeFile(AppFile), "the old application\r\n");
}

TEST_F(RealFileTest, DirectoryOfThatNameIsAccessDenied) {
    std::filesystem::create_directory(AppFile);
    ChildOutcome outcome = WriteSampleInChild();
    EXPECT_EQ(outcome.Status, 5);
    EXPECT_EQ(outcome.Stdout, "Runtime error 005 at 0001:0010.\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(AppFile));
}

TEST_F(RealFileTest, RemovedCurrentDirectoryIsPathNotFound) {
    ChildOutcome outcome = RunInChild([&] {
        ResetPcState();
        EnterDirectory(Dir.Path);
        if (rmdir(Dir.Path.c_str()) != 0) {
            SkipChild("rmdir");
        }
        WriteApplicationFile(SampleForm());
    });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 3);
    EXPECT_EQ(outcome.Stdout, "Runtime error 003 at 0001:0010.\r\n");
}

// --- A full disk ------------------------------------------------------------------------------

// The check after the line in which the buffer that first failed to go out
// was filled: the one that ends at byte 128*k >= stored.
std::string ReportForDiskFullAfter(std::size_t stored) {
    std::size_t failingEnd = (stored / 128 + 1) * 128;
    return ReportAt(101, LineCheckAt(LineOfByte(SampleText, failingEnd - 1)));
}

class FileSizeLimitTest : public RealFileTest, public ::testing::WithParamInterface<int> {};

// The names in the scratch directory.
std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The write that meets the limit stores what fits, the next one fails with
// EFBIG: both together are a disk full, not a signal. The part written never
// takes the name: the old application stays whole, and nothing else is left.
TEST_P(FileSizeLimitTest, IsADiskFullLeavingTheOldFileWhole) {
    const int limit = GetParam();
    ASSERT_GT(SampleText.size(), static_cast<std::size_t>(limit / 128 + 1) * 128);
    WriteWholeFile(AppFile, "the old application\r\n");
    ChildOutcome outcome = WriteSampleInChild([limit] {
        rlimit size = {static_cast<rlim_t>(limit), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
            SkipChild("setrlimit");
        }
    });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 101);
    EXPECT_EQ(outcome.Stdout, ReportForDiskFullAfter(limit));
    EXPECT_EQ(ReadWholeFile(AppFile), "the old application\r\n");
    EXPECT_EQ(NamesIn(Dir.Path), std::vector<std::string>{"korvid.app"});
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest, ::testing::Values(1024, 1000));

// Refused before anything is written, and the FIFO left where it was: a
// device the same way.
TEST_F(RealFileTest, FifoOrDeviceOfThatNameIsAccessDenied) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/full");
        std::filesystem::remove(AppFile);
        if (fifo) {
            ASSERT_EQ(mkfifo(AppFile.c_str(), 0666), 0);
        } else {
            std::filesystem::create_symlink("/dev/full", AppFile);
        }
        ChildOutcome outcome = WriteSampleInChild();
        EXPECT_EQ(outcome.Status, 5);
        EXPECT_EQ(outcome.Stdout, ReportAt(5, CreateCheckAt));
        EXPECT_EQ(std::filesystem::is_fifo(AppFile), fifo);
    }
}

TEST_F(RealFileTest, FullTmpfsIsADiskFull) {
    ChildOutcome outcome = WriteSampleInChild([&] {
        EnterPrivateMounts();
        MountTmpfs(Dir.Path, "size=64k");
        int filler = open((Dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        while (write(filler, block, sizeof block) > 0) {
        }
        if (errno != ENOSPC) {
            SkipChild("filling the tmpfs did not end in a full disk");
        }
        close(filler);
    });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 101);
    EXPECT_EQ(outcome.Stdout, ReportForDiskFullAfter(0));
}

// A disk that takes the bytes into memory and finds out only when they are
// written out that it has no room (a thin-provisioned disk, a full backing
// store): an ext2 image on a loop device whose backing tmpfs is then filled.
// Every write succeeds; the fsync before the close reports ENOSPC, so the
// report is the close's, after all the 128-byte blocks were handed over.
TEST_F(RealFileTest, BytesThatCannotReachTheDiskAreADiskFullAtTheClose) {
    SKIP_WITHOUT_PROGRAM("mkfs.ext2", "e2fsprogs");
    SKIP_WITHOUT_PROGRAM("mount", "mount");
    ChildOutcome outcome = RunInChild([&] {
        ResetPcState();
        EnterPrivateMounts();
        MountTmpfs(Dir.Path, "size=4m");
        std::string image = Dir / "disk.img";
        std::string disk = Dir / "disk";
        std::string setUp = "truncate -s 8M " + image + " && mkfs.ext2 -q -N 64 " + image +
                            " && mkdir " + disk + " && mount -o loop " + image + " " + disk;
        if (std::system((setUp + " >/dev/null 2>&1").c_str()) != 0) {
            SkipChild("cannot make an ext2 file system on a loop device");
        }
        int filler = open((Dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        while (write(filler, block, sizeof block) > 0) {
        }
        close(filler);
        EnterDirectory(disk);
        WriteApplicationFile(SampleForm());
    });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 101);
    EXPECT_EQ(outcome.Stdout, ReportAt(101, CloseCheckAt));
}

// --- Disk faults ------------------------------------------------------------------------------

class ReadOnlyFileSystemTest : public RealFileTest, public ::testing::WithParamInterface<bool> {};

// The scratch directory bound read-only onto itself in the child's own mount
// namespace: the child sees a write-protected disk, the test the real file.
TEST_P(ReadOnlyFileSystemTest, IsAWriteProtectedDisk) {
    const bool oldFile = GetParam();
    if (oldFile) {
        WriteWholeFile(AppFile, "the old application\r\n");
    }
    ChildOutcome outcome = WriteSampleInChild([&] {
        EnterPrivateMounts();
        const char* path = Dir.Path.c_str();
        if (mount(path, path, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            SkipChild("cannot mount the directory read-only");
        }
    });
    SKIP_IF_CHILD_COULD_NOT(outcome);
    EXPECT_EQ(outcome.Status, 150);
    EXPECT_EQ(outcome.Stdout, "Runtime error 150 at 0001:0010.\r\n");
    if (oldFile) {
        EXPECT_EQ(ReadWholeFile(AppFile), "the old application\r\n");
    } else {
        EXPECT_FALSE(std::filesystem::exists(AppFile));
    }
}

INSTANTIATE_TEST_SUITE_P(OldFileOrNone, ReadOnlyFileSystemTest, ::testing::Bool());

// Not opened, so its missing driver is never met: a device is not a file to
// write the application into.
TEST_F(RealFileTest, DeviceWithoutADriverIsAccessDenied) {
    if (mknod(AppFile.c_str(), S_IFCHR | 0666, makedev(240, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    ChildOutcome outcome = WriteSampleInChild();
    EXPECT_EQ(outcome.Status, 5);
    EXPECT_EQ(outcome.Stdout, ReportAt(5, CreateCheckAt));
}

} // namespace
