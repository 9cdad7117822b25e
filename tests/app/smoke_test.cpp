#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool onPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where no display exists (a build machine, help2man making the manual page) the program still
// answers --help and --version, on stdout, with status 0.
TEST(Smoke, HelpAndVersionNeedNoDisplay) {
    struct Case {
        const char* argument;
        const char* starts;
    };
    const Case cases[] = {
        {"--help", "Usage: vondrel-center [--subnet A.B.C] [--watch SECONDS] [--expect FILE]\n"},
        {"-h", "Usage: vondrel-center"},
        {"--version", "vondrel-center " VONDREL_VERSION "\n"}};
    for (const Case& c : cases) {
        std::ostringstream command;
        command << "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" << VONDREL_CENTER_BINARY
                << "' " << c.argument << " 2>&1";
        FILE* pipe = popen(command.str().c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << c.argument << ": " << out;
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.argument << ": " << out;
    }
}

// Options are read before the window system starts: without a display a bad option is told on
// stderr with the usage line and status 1, never an abort inside Qt.
TEST(Smoke, ABadOptionWithoutADisplayTellsTheUsage) {
    struct Case {
        const char* arguments;
        const char* stderrStarts;
    };
    const Case cases[] = {{"--bogus", "usage: vondrel-center"},
                          {"--subnet 1.2", "--subnet wants three octets"},
                          {"--subnet", "usage: vondrel-center"}};
    for (const Case& c : cases) {
        char errors[] = "/tmp/vondrel-smoke-err-XXXXXX";
        const int fd = mkstemp(errors);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ostringstream command;
        command << "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" << VONDREL_CENTER_BINARY
                << "' " << c.arguments << " 2>" << errors;
        FILE* pipe = popen(command.str().c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pclose(pipe);
        const std::string err = readFile(errors);
        std::remove(errors);
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments << ": " << err;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.arguments << ": " << err;
        EXPECT_EQ(out, "") << c.arguments;
        EXPECT_EQ(err.rfind(c.stderrStarts, 0), 0u) << c.arguments << ": " << err;
    }
}

// The real program in a virtual X server: its top-level window carries the title at 50,50 with
// 978 x 570 (the form, the line of batches inside it), and SIGTERM closes it cleanly with status 0.
TEST(Smoke, RealWindowShowsItsTitleAndClosesOnSigterm) {
    if (!onPath("xvfb-run") || !onPath("xwininfo"))
        GTEST_SKIP() << "xvfb-run or xwininfo missing";
    char dir[] = "/tmp/vondrel-smoke-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string tree = std::string(dir) + "/tree.txt";
    const std::string status = std::string(dir) + "/status.txt";
    const std::string script = std::string(dir) + "/run.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "bin=$1; tree=$2; status=$3\n"
               // env execs the program, so $! is the program itself: `timeout` would also
               // pass the TERM to its whole group, and a second TERM after the close races
               // with the restored default handler.
               "env -u QT_QPA_PLATFORM \"$bin\" --subnet 127.0.0 &\n"
               "app=$!\n"
               "( sleep 120; kill -KILL $app 2>/dev/null ) &\n"
               "watchdog=$!\n"
               "i=0\n"
               "while [ $i -lt 300 ]; do\n"
               "  xwininfo -root -tree > \"$tree\" 2>/dev/null\n"
               "  grep -qF 'Vondrel局域网控制中心 5.0' \"$tree\" && break\n"
               "  sleep 0.1; i=$((i+1))\n"
               "done\n"
               "sleep 0.3\n"
               "kill -TERM $app\n"
               "wait $app\n"
               "echo $? > \"$status\"\n"
               "kill $watchdog 2>/dev/null\n";
    }
    const std::string errors = std::string(dir) + "/xvfb-run.txt";
    const std::string command = "xvfb-run -a -s '-screen 0 1280x800x24' sh " + script + " '" +
                                VONDREL_CENTER_BINARY + "' " + tree + " " + status + " >" + errors +
                                " 2>&1";
    // xvfb-run -a can lose the race for a display number to another X server starting at the
    // same moment; then the script never ran, and another try gets a fresh number.
    for (int attempt = 0; attempt < 3 && readFile(status).empty(); ++attempt) {
        // Its status says nothing: the script's own status file does.
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    const std::string windows = readFile(tree);
    const auto line = windows.find("\"Vondrel局域网控制中心 5.0\"");
    ASSERT_NE(line, std::string::npos) << windows << readFile(errors);
    const std::string rest = windows.substr(line, windows.find('\n', line) - line);
    EXPECT_NE(rest.find("978x570+50+50"), std::string::npos) << rest;
    EXPECT_EQ(readFile(status), "0\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
