// Where settings and caches go: beside a portable copy, else the XDG folders.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

struct Case {
    const char* what;
    bool portable;
    const char* xdg;   // the XDG variable, null when unset
    const char* home;  // $HOME, null when unset
    const char* expected;
};

TEST(UserFolders, RuleTable) {
    const std::u16string program = u"/opt/t/bin/";
    const Case cases[] = {
        {"portable copy keeps them beside itself", true, "/x/config", "/home/u", "/opt/t/bin/"},
        {"installed: the XDG folder", false, "/x/config", "/home/u", "/x/config/trawlet/"},
        {"trailing slash in the variable", false, "/x/config/", "/home/u", "/x/config/trawlet/"},
        {"unset variable: the home default", false, nullptr, "/home/u", "/home/u/.config/trawlet/"},
        {"empty variable counts as unset", false, "", "/home/u", "/home/u/.config/trawlet/"},
        {"relative variable is ignored", false, "rel/config", "/home/u", "/home/u/.config/trawlet/"},
        {"home with a trailing slash", false, nullptr, "/home/u/", "/home/u/.config/trawlet/"},
        {"no variable, no home: nowhere", false, nullptr, nullptr, ""},
        {"relative home: nowhere", false, nullptr, "home/u", ""},
        {"non-ASCII names pass through", false, "/home/用户/配置", "/home/u", "/home/用户/配置/trawlet/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::toUtf8(platform::userFolderFor(c.portable, program, c.xdg, c.home, ".config")),
                  std::string(c.expected))
            << c.what;
    }
    EXPECT_EQ(platform::toUtf8(platform::userFolderFor(false, program, nullptr, "/home/u", ".cache")),
              "/home/u/.cache/trawlet/");
}

// A test program in the build tree is not an installation: its shipped files
// are looked for beside it, and it keeps its settings there (the folder is writable).
TEST(UserFolders, BuildTreeIsPortable) {
    EXPECT_FALSE(platform::runsInstalled());
    EXPECT_EQ(platform::libraryFolder(), platform::programFolder());
    EXPECT_EQ(platform::dataFolder(), platform::programFolder());
    EXPECT_EQ(platform::settingsFolder(), platform::programFolder());
    EXPECT_EQ(platform::cacheFolder(), platform::programFolder());
}

}  // namespace
