// DOS-style paths on the Linux file system: separators and letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
