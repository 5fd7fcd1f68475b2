/*
 * Starts this same executable again with "--state DIR --json ... list", collects its standard
 * output through a pipe and returns the listed items by id. read_next_run builds the arguments and
 * checks the answer; run_child has one body for Windows and one for POSIX. Both read the pipe to
 * its end first and then wait for the child, and both treat a nonzero exit code as a failure.
 */
#include "next_run.h"

#include <cerrno>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

#include "text.h"

namespace brindlectl {

namespace {

// The child's whole standard output, or false with `error`.
bool run_child(const std::vector<std::string> &args, std::string &out, std::string &error) {
#ifdef _WIN32
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    // A path too long for the buffer is cut and the call returns the buffer's size, so n >= sizeof
    // program means a truncated path.
    if (n == 0 || n >= sizeof program) return error = "cannot tell this program's path", false;
    std::string line = std::string("\"") + program + "\"";
    for (const std::string &a : args) line += " \"" + a + "\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return error = "cannot make a pipe", false;
    // The pipe was made with both ends inheritable; the child is to get the write end alone.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = INVALID_HANDLE_VALUE;
    si.hStdInput = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a non-const command line, hence the copy with its own terminator.
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    const BOOL started = CreateProcessA(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The parent's copy has to go before the read loop: while it is open the pipe has a writer and
    // ReadFile would not see the end.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return error = format("cannot start %s (error %lu)", program, GetLastError()), false;
    }
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(read_end);
    // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
    // would never exit.
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts at 1 so that a failed query counts as a failed run.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (code != 0) return error = format("the fresh run exited with %lu", code), false;
    return true;
#else
    char program[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0) return error = "cannot tell this program's path", false;
    program[n] = '\0';
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return error = "cannot make a pipe", false;
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers lead into `words`, which must not change until the spawn is done.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipe_ends[0]);
    // The child's error text is dropped; a failure shows through its exit code.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int e = posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipe_ends[1]);
    if (e != 0) {
        ::close(pipe_ends[0]);
        return error = std::string("cannot start ") + program, false;
    }
    char buf[4096];
    // 0 is the end of the output. An interrupted read is tried again; another error ends the loop
    // with what has arrived.
    for (ssize_t got; (got = ::read(pipe_ends[0], buf, sizeof buf)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return error = format("the fresh run exited with %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1), false;
    return true;
#endif
}

}  // namespace

bool read_next_run(const NextRunRequest &request, std::map<uint32_t, Json> &items, std::string &error) {
    // The folder is passed even if empty, and the child's parser refuses "--state" with an empty
    // word, so the request needs a real one.
    std::vector<std::string> args = {"--state", request.state_dir, "--json"};
    if (!request.board.empty()) args.insert(args.end(), {"--board", request.board});
    if (!request.lib.empty()) args.insert(args.end(), {"--lib", request.lib});
    args.push_back("list");
    std::string out;
    if (!run_child(args, out, error)) return false;
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object test below.
    const Json list = Json::parse(out, nullptr, false);
    if (!list.is_object() || !list.contains("items") || !list["items"].is_array())
        return error = "the fresh run did not answer a list", false;
    // Cleared only once the answer is known to be a list, so the failures above leave the caller's
    // map as it was.
    items.clear();
    for (const Json &item : list["items"]) {
        uint32_t id = 0;
        // An entry without a readable hex id is skipped; if an id came twice, the later entry
        // would win.
        if (item.contains("id") && item["id"].is_string() && parse_hex_id(item["id"].get<std::string>(), id))
            items[id] = item;
    }
    return true;
}

}  // namespace brindlectl
