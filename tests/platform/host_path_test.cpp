// DOS-style paths on the Linux file system: separators and letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

TEST(PlatformHostPath, FindsNamesInAnyLetterCaseWhenTheyAreUnambiguous) {
    char pattern[] = "/tmp/host_path.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/Data").c_str(), 0777), 0);
    std::ofstream(root + "/Data/Score.txt") << "1";
    std::ofstream(root + "/Data/twin") << "1";
    std::ofstream(root + "/Data/TWIN") << "2";
    std::ofstream(root + "/Data/back\\slash") << "3";

    struct Case {
        std::string dos;
        std::string host;
    };
    const Case cases[] = {
        {root + "/Data/Score.txt", root + "/Data/Score.txt"},
        {root + "\\DATA\\SCORE.TXT", root + "/Data/Score.txt"},
        {root + "/data/score.TXT", root + "/Data/Score.txt"},
        {root + "/DATA/NEW.TXT", root + "/Data/NEW.TXT"},          // to be made: as written
        {root + "/MISSING/SCORE.TXT", root + "/MISSING/SCORE.TXT"},  // nothing below a missing part
        {root + "/data/Twin", root + "/Data/Twin"},                 // two candidates: as written
        {root + "/data/twin", root + "/Data/twin"},
        {root + "/DATA/./SCORE.TXT", root + "/Data/./Score.txt"},
        {root + "//Data//score.txt", root + "//Data//Score.txt"},
        {root + "\\data\\back\\slash", root + "/Data/back/slash"},  // a backslash always separates
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform_host_path(c.dos), c.host) << c.dos;

    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

// The listings behind the letter-case lookups follow every change, whoever makes it:
// other processes create, rename and delete names between lookups, a forked copy of
// this process looks names up too, and a folder is replaced by another one.
TEST(PlatformHostPath, LookupsFollowChangesOtherProcessesMake) {
    char pattern[] = "/tmp/host_path.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const auto shell = [&](const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + root + "' && " + command).c_str()), 0) << command;
    };
    shell("mkdir Box");
    struct Step {
        std::string command;  // run by another process before the lookup ("" = none)
        std::string dos;
        std::string host;
    };
    const Step steps[] = {
        {"", "BOX\\A.TXT", "Box/A.TXT"},                       // nothing yet: as written
        {"touch Box/a.txt", "BOX\\A.TXT", "Box/a.txt"},        // made after the folder was first read
        {"mv Box/a.txt Box/Bee.txt", "box\\a.txt", "Box/a.txt"},
        {"", "BOX\\BEE.TXT", "Box/Bee.txt"},
        {"touch Box/bee.TXT", "BOX\\BEE.TXT", "Box/BEE.TXT"},  // two candidates: as written
        {"rm Box/Bee.txt", "BOX\\BEE.TXT", "Box/bee.TXT"},     // one again
        {"rm -r Box && mkdir box && touch box/C.dat", "BOX\\c.DAT", "box/C.dat"},  // the folder replaced
        {"rm -r box && mkdir Box && touch Box/D1", "box\\d1", "Box/D1"},
    };
    for (const Step& step : steps) {
        if (!step.command.empty()) shell(step.command);
        EXPECT_EQ(platform_host_path(root + "\\" + step.dos), root + "/" + step.host) << step.command;
    }

    // A forked copy shares the parent's change queue: its own lookups must not take
    // the parent's events (nor its watches) away.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool found = platform_host_path(root + "\\BOX\\d1") == root + "/Box/D1" &&
                           platform_host_path(root + "\\BOX\\e1") == root + "/Box/e1";
        std::FILE* made = std::fopen((root + "/Box/E1").c_str(), "w");
        if (made != nullptr) std::fclose(made);
        _exit(found && made != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(platform_host_path(root + "\\BOX\\e1"), root + "/Box/E1");
    shell("touch Box/F1");
    EXPECT_EQ(platform_host_path(root + "\\BOX\\f1"), root + "/Box/F1");

    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

// Names without letters have no other spelling; names with them are found in any case
// among many (the folder is read once, not per lookup).
TEST(PlatformHostPath, ManyNamesInOneFolder) {
    char pattern[] = "/tmp/host_path.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    for (int i = 0; i < 3000; ++i) {
        const std::string dos = root + "\\N" + std::to_string(i) + ".Dat";
        const std::string host = platform_host_path(dos);
        ASSERT_EQ(host, root + "/N" + std::to_string(i) + ".Dat");
        std::ofstream(host) << i;
    }
    for (int i = 0; i < 3000; i += 7) {
        EXPECT_EQ(platform_host_path(root + "\\n" + std::to_string(i) + ".DAT"), root + "/N" + std::to_string(i) + ".Dat");
    }
    EXPECT_EQ(platform_host_path(root + "\\12345"), root + "/12345");
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
