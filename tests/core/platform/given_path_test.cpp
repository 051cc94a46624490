#include <QDir>
#include <QFile>

#include "core/platform/given_path.h"
#include "support/temp_dir.h"

namespace {

using GivenPathTest = TempDirTest;

// Every spelling of one folder is one path: "." steps, doubled and trailing separators go, a
// relative path is taken from the working directory, and ".." after a link is the system's.
TEST_F(GivenPathTest, EverySpellingOfAFolderIsOnePath) {
    mkdir("s/x");
    const QString s = path("s");
    for (const QString& spelt :
         {s, s + "/", s + "//", s + "/./", s + "/.", s + "/x/..", s + "/x/../", QString("s/"),
          QString("./s"), QString("s//./"), QDir::toNativeSeparators(s) + QDir::separator()}) {
        EXPECT_EQ(given_path(spelt), s) << spelt.toStdString();
    }
    EXPECT_EQ(given_path(s + "//missing/./y/"), s + "/missing/y") << "also where nothing is";
    EXPECT_EQ(given_path(s + "/missing/../x"), s + "/x");
    EXPECT_EQ(given_path(QString()), QString());
#ifdef _WIN32
    EXPECT_EQ(given_path("C:\\"), "C:/");
#else
    EXPECT_EQ(given_path("/"), "/");
    mkdir("elsewhere/deep");
    ASSERT_TRUE(QFile::link(path("elsewhere/deep"), path("s/link")));
    EXPECT_EQ(given_path(s + "/link/.."), path("elsewhere")) << "the link's target's parent";
#endif
}

}  // namespace
