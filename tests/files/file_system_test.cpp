// KILL, NAME, CHDIR, MKDIR and RMDIR on real folders, and the DOS wildcard matcher.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/private/wildcard.h"
#include "file_fixture.h"
#include "temp_folder_fixture.h"

namespace {

// Each row compiles the pattern with file_wildcard_compile and matches the result against one
// name. A name that begins with a dot is reached only by a pattern that also begins with one.
// ASCII letters compare without case. The last two rows use bytes that differ only in bit 0x20, as
// 'a' and 'A' do, and they still do not match.
TEST(FileWildcard, MatchesTheWayTheClassicSearchDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "a", true},
        {"*", ".profile", false},  // hidden names only for a pattern that begins with a dot
        {"*.*", ".profile", false},
        {"?profile", ".profile", false},
        {"*profile", ".profile", false},
        {".*", ".profile", true},
        {".p*", ".profile", true},
        {".P?OFILE", ".profile", true},
        {"*.*", "a.profile", true},
        {"*.*", "README", true},  // "*.*" also takes names without a dot
        {"*.*", "a.b.c", true},
        {"*.", "README", true},  // "*." takes only names without a dot
        {"*.", "a.txt", false},
        {"*.txt", "NOTES.TXT", true},  // letters without regard to case
        {"*.txt", "a.b.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "txt", false},
        {"?.dat", "a.dat", true},
        {"?.dat", "ab.dat", false},
        {"a?.txt", "a.txt", true},  // "?" before a dot may match nothing
        {"a?.txt", "ab.txt", true},
        {"a?.txt", "abc.txt", false},
        {"???", "ab", true},  // ... and at the end
        {"???", "abcd", false},
        {"x.?", "x", true},
        {"x.?", "x.y", true},
        {"x.?", "x.yz", false},
        {"*.t?t", "a.txt", true},
        {"*a*b", "xaxb", true},
        {"*a*b", "xaxbx", false},
        {"*~", "prog.bas~", true},
        {"data.txt", "DATA.TXT", true},
        {"a*", "b", false},
        {"\xe4*.txt", "\xe4x.txt", true},  // other bytes compare exactly
        {"\xe4*.txt", "\xc4x.txt", false},
    };
    // The message names both strings, so a failing row can be found in the table.
    for (const Case& c : cases) {
        EXPECT_EQ(file_wildcard_match(file_wildcard_compile(c.pattern), c.name), c.match)
            << "'" << c.pattern << "' against '" << c.name << "'";
    }
}

// A backtracking matcher takes exponential time on these; a bounded one answers at once
// (the test's own timeout catches a runaway).
TEST(FileWildcard, HostilePatternsAreAnsweredQuickly) {
    // The pattern is 300 copies of "*a" followed by "b", and the name is 255 'a's with no 'b'.
    // Each star could start at any of the 255 positions, so trying every split grows without
    // limit, while the expected answer is simply false.
    std::string pattern;
    for (int i = 0; i < 300; ++i) pattern += "*a";
    pattern += "b";
    const std::string name(255, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file_wildcard_match(file_wildcard_compile(pattern), name));
    // 500 stars then "a" must match, because the name ends in 'a'.
    EXPECT_TRUE(file_wildcard_match(file_wildcard_compile(std::string(500, '*') + "a"), name));
    // The name is 256 bytes (255 'a's and a trailing dot), and the 4000 '?' must not match it.
    EXPECT_FALSE(file_wildcard_match(file_wildcard_compile(std::string(4000, '?')), name + "."));
    // The three calls together must finish within 5 seconds of steady clock time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

using FileKillTest = TempFolderTest;

// Every row has a pattern, the names it must remove and the names it must leave. "dir.txt" is a
// folder that "*.txt" matches by name, and it stays because KILL removes only files. "sub/c.txt"
// surviving "*.txt" shows that the search does not go into subfolders.
TEST_F(FileKillTest, WildcardsDeleteMatchingFilesAndNeverDirectories) {
    struct Case {
        const char* pattern;
        std::vector<std::string> deleted;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"*.txt", {"a.txt", "B.TXT"}, {"a.bas", "README", "dir.txt", "sub/c.txt"}},
        {"?.bas", {"a.bas"}, {"ab.bas", "a.txt"}},
        {"*.*", {"a.txt", "a.bas", "README", "B.TXT"}, {"dir.txt", "sub", "sub/c.txt"}},
        {"*", {"a.txt", "README"}, {"dir.txt", "sub"}},
        {"sub/*.txt", {"sub/c.txt", "sub/D.TXT"}, {"a.txt", "sub/e.bas"}},
        {"sub\\*.txt", {"sub/c.txt"}, {"a.txt", "sub/e.bas"}},
        {"SUB\\C.*", {"sub/c.txt"}, {"sub/e.bas"}},  // a prefix in another letter case
        {"README", {"README"}, {"a.txt"}},
        {"readme", {"README"}, {"a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The tree is rebuilt for every row, because the row before deleted part of it.
        for (const char* f : {"a.txt", "a.bas", "ab.bas", "README", "B.TXT"}) write_file(f, "x");
        make_directory("dir.txt");
        make_directory("sub");
        for (const char* f : {"sub/c.txt", "sub/D.TXT", "sub/e.bas"}) write_file(f, "x");

        file_kill(basic(c.pattern));
        // Every pattern in the table matches at least one file, so no row may report an error.
        EXPECT_EQ(take_error(), 0u);
        for (const std::string& f : c.deleted) EXPECT_FALSE(exists(f)) << f;
        for (const std::string& f : c.kept) EXPECT_TRUE(exists(f)) << f;
        ASSERT_EQ(std::system("rm -rf ./* ./.[!.]* 2>/dev/null; true"), 0);
    }
}

// A Linux user's hidden files (.profile, .config) survive "*.*": only a pattern that
// begins with a dot reaches them, as in a Linux shell.
TEST_F(FileKillTest, HiddenFilesAreDeletedOnlyByAPatternBeginningWithADot) {
    // The error is 53 in the rows where the only candidates are hidden. "?profile" has only
    // ".profile" to match and cannot reach it. "sub\\*.*" finds only "sub/.hidden".
    struct Case {
        const char* pattern;
        std::vector<std::string> deleted;
        std::vector<std::string> kept;
        uint32_t error;
    };
    const Case cases[] = {
        {"*.*", {"a.txt", "README"}, {".profile", ".bashrc", ".txt", "sub/.hidden"}, 0},
        {"*", {"a.txt", "README"}, {".profile", ".bashrc", ".txt"}, 0},
        {"*.txt", {"a.txt"}, {".txt", ".profile"}, 0},
        {"?profile", {}, {".profile"}, 53},
        {"sub\\*.*", {}, {"sub/.hidden", ".profile"}, 53},
        {".*", {".profile", ".bashrc", ".txt"}, {"a.txt", "README"}, 0},
        {".P*", {".profile"}, {".bashrc", "a.txt"}, 0},
        {"sub\\.*", {"sub/.hidden"}, {".profile"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // ".txt" is all extension but hidden, so "*.txt" keeps it while ".*" deletes it.
        for (const char* f : {"a.txt", "README", ".profile", ".bashrc", ".txt"}) write_file(f, "x");
        make_directory("sub");
        write_file("sub/.hidden", "x");

        file_kill(basic(c.pattern));
        EXPECT_EQ(take_error(), c.error);
        for (const std::string& f : c.deleted) EXPECT_FALSE(exists(f)) << f;
        for (const std::string& f : c.kept) EXPECT_TRUE(exists(f)) << f;
        ASSERT_EQ(std::system("rm -rf ./* ./.[!.]* 2>/dev/null; true"), 0);
    }
}

// The folder "x.tmp" matches the first two patterns by name but is not a file, so it does not
// count. Names ending in a separator ("sub/", "*.dat\\") leave no file name to search for, so
// "*.dat\\" does not reach keep.dat.
TEST_F(FileKillTest, NothingToDeleteIsFileNotFound) {
    make_directory("x.tmp");
    write_file("keep.dat", "k");
    for (const char* pattern : {"*.tmp", "x.tmp", "*.none", "nothing.txt", "missing/*.dat", "missing\\keep.dat", "",
                             "sub/", "*.dat\\"}) {
        file_kill(basic(pattern));
        EXPECT_EQ(take_error(), 53u) << pattern;
    }
    EXPECT_TRUE(is_directory("x.tmp"));
    EXPECT_TRUE(exists("keep.dat"));
}

// An error number set before the statement makes file_kill leave the file alone. The same number
// is read back afterwards, not replaced.
TEST_F(FileKillTest, DoesNothingWhileAnErrorIsPending) {
    write_file("a.txt", "x");
    error_state.error_number = 62;
    file_kill(basic("*.txt"));
    EXPECT_EQ(take_error(), 62u);
    EXPECT_TRUE(exists("a.txt"));
}

// Another process holds a lock on b.log: the search stops there with "File already
// open"; a.log, deleted before, stays deleted and c.log, after, is left alone.
TEST_F(FileKillTest, AFileLockedByAnotherProcessStopsTheSearch) {
    // The pipe makes the parent wait until the child holds its shared flock on b.log. Without it,
    // KILL could run before the lock exists. The child then pauses until it is killed.
    for (const char* f : {"a.log", "b.log", "c.log"}) write_file(f, "data");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open("b.log", O_RDONLY);
        flock(fd, LOCK_SH);
        (void)!write(ready[1], "k", 1);
        pause();
        _exit(0);
    }
    char k;
    ASSERT_EQ(read(ready[0], &k, 1), 1);
    // The expectations assume the search visits a.log before b.log and c.log after it.
    file_kill(basic("*.log"));
    // The error is taken while the child still holds the lock, before the child is killed.
    const uint32_t error = take_error();
    // SIGKILL ends the paused child, and waitpid reaps it so no zombie is left behind.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(error, 55u);
    EXPECT_FALSE(exists("a.log"));
    EXPECT_EQ(read_file("b.log"), "data");
    EXPECT_TRUE(exists("c.log"));
}

// Linux lets a file be deleted while another process merely has it open (no lock): there
// is no sign of that use to go by, so KILL deletes it.
TEST_F(FileKillTest, AFileOpenWithoutALockIsDeleted) {
    write_file("open.dat", "data");
    const int fd = open("open.dat", O_RDONLY);
    ASSERT_GE(fd, 0);
    file_kill(basic("open.dat"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_FALSE(exists("open.dat"));
    close(fd);
}

TEST_F(FileKillTest, AFolderWithoutWritePermissionIsFileAlreadyOpen) {
    // Root ignores folder permissions, so the delete would succeed and the check would prove
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root may delete anywhere";
    make_directory("ro");
    write_file("ro/a.txt", "x");
    // Mode 0555 removes write permission on the folder. Removing an entry needs that permission,
    // so KILL reports 55 and the file stays.
    chmod("ro", 0555);
    file_kill(basic("ro/*.txt"));
    EXPECT_EQ(take_error(), 55u);
    EXPECT_TRUE(exists("ro/a.txt"));
}

TEST_F(FileKillTest, HostileNamesGiveAnErrorOrTheMatchingFiles) {
    write_file("a.txt", "x");
    write_file("\xe9t\xe9.txt", "x");
    // Names of 4000 bytes are longer than Linux allows. They must end in error 53, with no crash
    // and no other error.
    file_kill(basic(std::string(4000, 'n')));
    EXPECT_EQ(take_error(), 53u);
    file_kill(basic(std::string(4000, 'd') + "/*.txt"));
    EXPECT_EQ(take_error(), 53u);
    std::string stars;
    for (int i = 0; i < 400; ++i) stars += "*a";
    // Each "*a" needs one 'a' of its own, so 400 pairs need 400 'a's.
    file_kill(basic(stars + "*.txt"));  // neither name has 400 a's
    EXPECT_EQ(take_error(), 53u);
    // 300 stars followed by ".txt" match both files, including the one whose name has non-ASCII
    // bytes.
    file_kill(basic(std::string(300, '*') + ".txt"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_FALSE(exists("\xe9t\xe9.txt"));
}

TEST_F(FileKillTest, AZeroByteInsideTheNameIsABadFileName) {
    write_file("a.txt", "x");
    // The length of 10 keeps the zero byte inside the string. A C path would stop at that byte and
    // name "a.txt", so KILL must refuse with 64 and leave a.txt.
    file_kill(basic(std::string("a.txt\0.bak", 10)));
    EXPECT_EQ(take_error(), 64u);
    EXPECT_TRUE(exists("a.txt"));
}

using FileRenameTest = TempFolderTest;

TEST_F(FileRenameTest, MovesFilesAndFoldersAcrossDirectories) {
    make_directory("one");
    make_directory("two");
    write_file("one/a.txt", "alpha");
    // The backslash path shows that both kinds of separator are accepted.
    file_rename(basic("one\\a.txt"), basic("two\\b.txt"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_FALSE(exists("one/a.txt"));
    EXPECT_EQ(read_file("two/b.txt"), "alpha");

    // "TWO" finds the folder "two" in another case, and the folder moves together with its file.
    file_rename(basic("TWO"), basic("one/three"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(read_file("one/three/b.txt"), "alpha");

    // Only the letter case changes: the name is taken as written.
    file_rename(basic("one/three/b.txt"), basic("one/three/B.TXT"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(read_file("one/three/B.TXT"), "alpha");
    EXPECT_FALSE(exists("one/three/b.txt"));
}

TEST_F(FileRenameTest, NeverReplacesAnExistingFile) {
    // The contents hold a zero byte, 0xFF and control bytes, so any change to either file shows up
    // byte for byte.
    const std::string old_bytes("old\0\xff data", 10), target_bytes("target \x01\x02", 9);
    // "TARGET.DAT" names the existing "target.dat" in another case, and that too counts as an
    // existing file.
    for (const char* target : {"target.dat", "TARGET.DAT"}) {
        SCOPED_TRACE(target);
        write_file("old.dat", old_bytes);
        write_file("target.dat", target_bytes);
        file_rename(basic("old.dat"), basic(target));
        EXPECT_EQ(take_error(), 75u);
        EXPECT_EQ(read_file("old.dat"), old_bytes);
        EXPECT_EQ(read_file("target.dat"), target_bytes);
    }
    make_directory("full");
    write_file("full/x", "x");
    make_directory("empty");
    // A folder as the target also gives 75, and the folder's file stays.
    file_rename(basic("empty"), basic("full"));
    EXPECT_EQ(take_error(), 75u);
    EXPECT_TRUE(exists("full/x"));
}

TEST_F(FileRenameTest, MissingNamesAndBadNames) {
    write_file("a.txt", "a");
    make_directory("d");
    struct Case {
        const char* from;
        const char* to;
        uint32_t error;
    };
    // A missing source, or a missing folder on either side, gives 53. Moving a folder into itself
    // gives 64.
    const Case cases[] = {
        {"a.txt", "missing/b.txt", 53},
        {"missing.txt", "b.txt", 53},
        {"missing/a.txt", "b.txt", 53},
        {"d", "d/inside", 64},  // a folder into itself
    };
    for (const Case& c : cases) {
        file_rename(basic(c.from), basic(c.to));
        EXPECT_EQ(take_error(), c.error) << c.from << " -> " << c.to;
    }
    // No failing row may change a.txt.
    EXPECT_EQ(read_file("a.txt"), "a");
}

// /dev/shm is another file system than /tmp on most machines: the file is copied and
// the original removed, the way NAME moved files between drives.
TEST_F(FileRenameTest, MovesAFileToAnotherFileSystem) {
    struct stat here, shm;
    // A shared st_dev means a plain rename would work and no copy would happen, so the test skips.
    if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    const std::string target = "/dev/shm/files_test_" + std::to_string(getpid());
    // 200000 bytes with a zero at offset 100 show the copy is not cut at a zero byte.
    std::string content(200000, 'z');
    content[100] = '\0';
    write_file("big.bin", content);
    // The mode 0640 is checked on the copy, so the permissions must travel with the file.
    chmod("big.bin", 0640);
    file_rename(basic("big.bin"), basic(target));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_FALSE(exists("big.bin"));
    EXPECT_EQ(read_file(target), content);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    write_file("again.bin", "new");
    // A second move onto the name that now exists gives 75 and leaves both files intact.
    file_rename(basic("again.bin"), basic(target));  // exists there: kept, both intact
    EXPECT_EQ(take_error(), 75u);
    EXPECT_EQ(read_file("again.bin"), "new");
    EXPECT_EQ(read_file(target), content);
    // The target lies in /dev/shm, outside the test's folder, so the test removes it itself.
    unlink(target.c_str());
}

using FileDirectoryTest = TempFolderTest;

TEST_F(FileDirectoryTest, MakeChangeAndRemoveFolders) {
    file_mkdir(basic("Games"));
    EXPECT_EQ(take_error(), 0u);
    // "games" finds the folder created as "Games". The new folder "Saves" keeps the case as
    // written.
    file_mkdir(basic("games\\Saves"));  // the parent found in another letter case
    EXPECT_EQ(take_error(), 0u);
    EXPECT_TRUE(is_directory("Games/Saves"));

    file_chdir(basic("GAMES\\SAVES"));
    EXPECT_EQ(take_error(), 0u);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // getcwd reports the real names, "Games/Saves", not the case used in the CHDIR.
    EXPECT_EQ(std::string(here), folder_ + "/Games/Saves");
    // "..\\.." returns to the test folder before the RMDIR below.
    file_chdir(basic("..\\.."));
    EXPECT_EQ(take_error(), 0u);

    file_rmdir(basic("games/saves"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_FALSE(exists("Games/Saves"));
}

TEST_F(FileDirectoryTest, FailuresGiveTheirErrors) {
    make_directory("full");
    write_file("full/x", "x");
    write_file("plain", "p");
    struct Case {
        void (*statement)(const BasicString*);
        const char* path;
        uint32_t error;
    };
    // 75 comes from a name that exists in any case (even a plain file) and from removing a folder
    // that still has content. 76 comes from a missing path, an empty path, or a plain file where a
    // folder is needed.
    const Case cases[] = {
        {file_mkdir, "full", 75},     {file_mkdir, "FULL", 75},    {file_mkdir, "plain", 75},
        {file_mkdir, "no/such", 76},  {file_mkdir, "", 76},        {file_rmdir, "full", 75},
        {file_rmdir, "missing", 76},  {file_rmdir, "plain", 76},   {file_chdir, "missing", 76},
        {file_chdir, "plain", 76},    {file_chdir, "", 76},
    };
    for (const Case& c : cases) {
        c.statement(basic(c.path));
        EXPECT_EQ(take_error(), c.error) << c.path;
    }
    // After every failure, full/x still exists and the working folder has not moved.
    EXPECT_TRUE(exists("full/x"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), folder_);
}

}  // namespace

namespace {

// OPEN, KILL and NAME see the same file for the same DOS-style name.
TEST_F(FileTest, DosStyleNamesFindTheSameFileForOpenKillAndName) {
    ASSERT_EQ(mkdir(path("Sub").c_str(), 0777), 0);
    write_file(path("Sub/data.txt"), "lower");

    // The folder was created as "Sub" and the file as "data.txt", yet both are reached through
    // upper-case names.
    file_open(bstr(dir_ + "\\SUB\\DATA.TXT"), kFileModeInput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
    ASSERT_EQ(take_error(), 0u);
    BasicString* line = variable();
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "lower");

    // A file this program has open is in use, as another program's would be.
    file_kill(bstr(dir_ + "\\sub\\DATA.TXT"));
    EXPECT_EQ(take_error(), 55u);
    file_close(1);

    // A new file is made with the name as written, in the folder found in any case.
    file_open(bstr(dir_ + "\\SUB\\New.Txt"), kFileModeOutput, kFileAccessDefault, kFileLockDefault, 2, 0, 0);
    ASSERT_EQ(take_error(), 0u);
    file_close(2);
    EXPECT_EQ(read_file(path("Sub/New.Txt")), "");

    // "NEW.TXT" finds the file made as "New.Txt".
    file_rename(bstr(dir_ + "\\SUB\\NEW.TXT"), bstr(dir_ + "\\SUB\\Renamed.txt"));
    EXPECT_EQ(take_error(), 0u);
    // "*.TXT" removes Renamed.txt and data.txt, so only the folder is left.
    file_kill(bstr(dir_ + "\\SUB\\*.TXT"));
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(listing(), std::set<std::string>{"Sub"});
}

}  // namespace
