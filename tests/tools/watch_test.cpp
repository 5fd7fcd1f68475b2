// brindlectl watch: the hardware-monitor group once per second of virtual time, as a
// separate process on a board profile of our own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int rc = -1;
    std::string out;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/brindlectl-watch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A board whose CPU temperature climbs one degree a second from 40 and whose
    // chassis fan 2 is stopped; nothing else moves.
    std::string Profile() {
        const std::string path = dir_ + "/board.json";
        std::ofstream(path) << R"({"hw_monitor": {
            "readings": {"0x71": 40, "0x40": 0, "0x41": 0, "0x04": "0x7D", "0x00": "0x64"},
            "drift": [{"reading": "0x71", "step": 1, "every_ms": 1000, "low": 30, "high": 90}]}})";
        return path;
    }

    Result Run(const std::string &args) {
        Result r;
        const std::string out = dir_ + "/out";
        const std::string cmd = std::string(BRINDLECTL_PATH) + " --volatile --board " + Profile() +
                                " " + args + " >" + out + " 2>" + dir_ + "/err";
        const int status = std::system(cmd.c_str());
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        r.out = s.str();
        return r;
    }

    std::string dir_;
};

TEST_F(Watch, OneLinePerRoundInUnits) {
    const Result r = Run("watch --count 3");
    ASSERT_EQ(r.rc, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const char *const cpu[] = {"CPU 40.0 \xC2\xB0" "C", "CPU 41.0 \xC2\xB0" "C", "CPU 42.0 \xC2\xB0" "C"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].rfind("t=" + std::to_string(i) + "s", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(cpu[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("Chassis Fan 2 0 rpm"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("+12V 12.000 V"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("CPU Core Voltage 0.888 V"), std::string::npos) << lines[i];
    }
}

TEST_F(Watch, CsvHasAHeaderAndNumbers) {
    const Result r = Run("watch --count 2 --csv");
    ASSERT_EQ(r.rc, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "time_s,CPU,CPU Package,MotherBoard,CPU Fan,CPU OPT Fan,Chassis Fan 1,"
                        "Chassis Fan 2,CPU Core Voltage,+12V,+5V,+3.3V,DRAM Voltage");
    EXPECT_EQ(lines[1].rfind("0,40.0,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("1,41.0,", 0), 0u) << lines[2];
    EXPECT_NE(lines[1].find(",0,0.888,12.000,"), std::string::npos) << lines[1];
}

TEST_F(Watch, BadCountAndStrayOptionsAreUsageErrors) {
    EXPECT_EQ(Run("watch --count 0").rc, 1);
    EXPECT_EQ(Run("watch --count x").rc, 1);
    EXPECT_EQ(Run("list --csv").rc, 1);
    EXPECT_EQ(Run("watch extra").rc, 1);
}

}  // namespace
