// The file-manager entries start the program with the clicked folder as its
// first argument: each entry's command is run the way its file manager runs it.
#include "platform/shell_integration.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include "text_files.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace trawlet::shell;

namespace {

// The Exec value of a desktop file, read as the desktop entry rules say: the
// key file's string escapes first, then double-quoted arguments with their
// escapes (\\ \" \` \$), then field codes (%f the folder, %% a percent sign).
std::vector<std::string> execArgs(const std::string& desktop, const std::string& folder) {
    std::istringstream in(desktop);
    std::string line, raw;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) raw = line.substr(5);
    std::string exec;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            char n = raw[++i];
            switch (n) {
                case 's': exec += ' '; break;
                case 'n': exec += '\n'; break;
                case 't': exec += '\t'; break;
                case 'r': exec += '\r'; break;
                case '\\': exec += '\\'; break;
                default: exec += '\\'; exec += n;  // left for the quoting level
            }
        } else {
            exec += raw[i];
        }
    }
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) cur += exec[++i];
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    for (auto& a : args) {
        if (a == "%f") {
            a = folder;
            continue;
        }
        std::string out;
        for (size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = out;
    }
    return args;
}

int run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& cwd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const auto& e : extraEnv) env.push_back(e);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShellEntries : public testing::Test {
protected:
    fs::path root, dataHome, program, record, folder;
    void SetUp() override {
        root = fs::temp_directory_path() / ("trawlet-shell-" + std::to_string(getpid()));
        fs::remove_all(root);
        dataHome = root / "data";
        // The program's own folder with characters every quoting level must carry.
        fs::path bin = root / "bin $dir 100% a\\b \"q\" `x`";
        fs::create_directories(bin);
        program = bin / "trawlet";
        record = root / "args.txt";
        // Stands in for the program: records its arguments, one a line.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                               << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        folder = root / "文件 夹 $HOME 'q' \"d\"";
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string recorded() { return testfiles::readAll(record); }
};

TEST_F(ShellEntries, DesktopEntriesPassTheFolderAsFirstArgument) {
    addContextMenu(program.string(), dataHome.string());
    auto files = entryFiles(dataHome.string());
    for (size_t i : {size_t(0), size_t(2)}) {
        std::string desktop = testfiles::readAll(files[i]);
        EXPECT_NE(desktop.find(std::string("Name=") + kCaption), std::string::npos);
        EXPECT_NE(desktop.find("inode/directory"), std::string::npos);
        EXPECT_NE(desktop.find(" %f\n"), std::string::npos) << files[i];
        auto args = execArgs(desktop, folder.string());
        ASSERT_EQ(args.size(), 2u) << files[i];
        EXPECT_EQ(args[0], program.string());
        fs::remove(record);
        ASSERT_EQ(run(args, {}, root.string()), 0) << files[i];
        EXPECT_EQ(recorded(), folder.string() + "\n") << files[i];
    }
    EXPECT_TRUE(fs::status(files[0]).permissions() != fs::perms::none);
    EXPECT_NE(fs::status(files[0]).permissions() & fs::perms::owner_exec, fs::perms::none);  // Dolphin wants it
}

TEST_F(ShellEntries, NautilusScriptUsesTheSelectionOrTheOpenFolder) {
    addContextMenu(program.string(), dataHome.string());
    std::string script = entryFiles(dataHome.string())[1];
    ASSERT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    // A selected folder: Nautilus sets the paths variable and passes the name, run in the open folder.
    ASSERT_EQ(run({script, folder.filename().string()},
                  {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + folder.string() + "\n"}, root.string()),
              0);
    EXPECT_EQ(recorded(), folder.string() + "\n");
    // Only the name (remote-style call): made absolute against the open folder.
    fs::remove(record);
    ASSERT_EQ(run({script, folder.filename().string()}, {}, root.string()), 0);
    EXPECT_EQ(recorded(), folder.string() + "\n");
    // Nothing selected: the open folder itself.
    fs::remove(record);
    ASSERT_EQ(run({script}, {}, folder.string()), 0);
    EXPECT_EQ(recorded(), folder.string() + "\n");
}

TEST_F(ShellEntries, AddReplacesAndRemoveToleratesMissingEntries) {
    EXPECT_NO_THROW(removeContextMenu(dataHome.string()));
    addContextMenu("/old/path", dataHome.string());
    addContextMenu(program.string(), dataHome.string());
    for (const auto& f : entryFiles(dataHome.string())) {
        std::string s = testfiles::readAll(f);
        EXPECT_EQ(s.find("/old/path"), std::string::npos) << f;
        EXPECT_NE(s.find("100%"), std::string::npos) << f;
    }
    removeContextMenu(dataHome.string());
    for (const auto& f : entryFiles(dataHome.string())) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_NO_THROW(removeContextMenu(dataHome.string()));
}

}  // namespace
