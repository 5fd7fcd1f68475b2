// Running a tool as a person runs it: a separate process in a temporary folder of
// its own, its output and error lines captured, its exit code kept.
#ifndef TESTS_SUPPORT_TOOL_RUN_H
#define TESTS_SUPPORT_TOOL_RUN_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace testsupport {

struct ToolResult {
    int rc = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` with `args` in `dir` (stdout and stderr through files there), with
// our environment less the variables whose "NAME=" is in `drop`.
inline ToolResult SpawnTool(const std::string &program, const std::vector<std::string> &args,
                            const std::string &dir, const std::vector<std::string> &drop) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string var = *e;
        bool dropped = false;
        for (const std::string &name : drop) dropped = dropped || var.rfind(name, 0) == 0;
        if (!dropped) env.push_back(var);
    }
    std::vector<char *> envp, argv;
    for (std::string &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::vector<std::string> a = args;
    argv.push_back(path.data());
    for (std::string &v : a) argv.push_back(v.data());
    argv.push_back(nullptr);

    const std::string out = dir + "/stdout", err = dir + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    ToolResult r;
    const int e = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(e);
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Starts `program` with `args` in `dir` without waiting for it (its output discarded);
// the process id, for the caller to wait for or kill.
inline pid_t StartTool(const std::string &program, const std::vector<std::string> &args, const std::string &dir) {
    std::vector<std::string> a = args;
    a.insert(a.begin(), program);
    std::vector<char *> argv;
    for (std::string &s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(e);
    return e == 0 ? pid : -1;
}

// Waits for a process StartTool started: its exit code, or 128 + the signal.
inline int WaitTool(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A test with a temporary folder of its own (`dir_`), removed afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    explicit TempFolderTest(const char *prefix = "brindle-test") : prefix_(prefix) {}
    void SetUp() override {
        std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string dir_;

private:
    std::string prefix_;
};

}  // namespace testsupport

#endif
