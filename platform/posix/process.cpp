#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

// Set by the handler, which may do nothing else.
std::atomic<int> stop_signal_noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler's flag must be lock-free");

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};

// The process hooks and the stop-signal handling replaced; the handler's
// flag stays apart, a lone lock-free atomic.
struct ProcessState {
  ExitSeam exit_seam = nullptr;
  DebuggerProbe debugger_probe = nullptr;
  OpenerSeam opener_seam = nullptr;
  struct sigaction previous_handling[2];
  bool handler_installed[2] = {false, false};
};
ProcessState process_state;

void note_stop_signal(int) { stop_signal_noted.store(1); }

std::string& sink() {
  // Never destroyed: texts may be sent during the exit-time releases.
  static std::string* text = new std::string();
  return *text;
}

// The program name goes in quotes as it is: the C-runtime rules end it at
// the next '"' and know no escapes there.
void append_program_name(std::string& out, const char* name) {
  out += '"';
  out += name;
  out += '"';
}

// An argument by the C-runtime rules: 2n backslashes before a '"' stand for
// n backslashes, 2n+1 for n and a literal '"'.
void append_argument(std::string& out, const char* arg) {
  const bool quoted = !*arg || std::strpbrk(arg, " \t") != nullptr;
  if (quoted) out += '"';
  size_t backslashes = 0;
  for (const char* p = arg;; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    if (*p == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else if (*p == 0) {
      out.append(quoted ? backslashes * 2 : backslashes, '\\');
      break;
    } else {
      out.append(backslashes, '\\');
      out += *p;
    }
    backslashes = 0;
  }
  if (quoted) out += '"';
}

bool real_debugger_attached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 10, "TracerPid:") == 0) {
      return std::atoi(line.c_str() + 10) != 0;
    }
  }
  return false;
}

void real_open_with_desktop(const std::vector<std::string>& arguments) {
  // Built before the fork: the child only makes system calls.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Two forks, so the opener is not left as our child to reap.
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      setsid();
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      // The engine's files and sockets stay with the engine.
      closefrom(3);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string quote_command_line(int argc, const char* const* argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (i == 0) {
      append_program_name(out, arg);
    } else {
      out += ' ';
      append_argument(out, arg);
    }
  }
  return out;
}

std::string process_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<const char*> argv;
  size_t start = 0;
  while (start < raw.size()) {
    argv.push_back(raw.c_str() + start);
    start += std::strlen(raw.c_str() + start) + 1;
  }
  return quote_command_line(static_cast<int>(argv.size()), argv.data());
}

void exit_process(int code) {
  if (process_state.exit_seam) {
    process_state.exit_seam(code);
    return;
  }
  std::fflush(nullptr);
  std::exit(code);
}

ExitSeam& seam_hooks::exit = process_state.exit_seam;

void catch_stop_signals() {
  for (size_t i = 0; i < 2; ++i) {
    if (process_state.handler_installed[i]) continue;
    struct sigaction current {};
    if (sigaction(STOP_SIGNALS[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handling {};
    handling.sa_handler = note_stop_signal;
    sigemptyset(&handling.sa_mask);
    // Other threads' waiting calls go on; the main thread sees the note.
    handling.sa_flags = SA_RESTART;
    if (sigaction(STOP_SIGNALS[i], &handling, &process_state.previous_handling[i]) == 0) {
      process_state.handler_installed[i] = true;
    }
  }
}

void release_stop_signals() {
  for (size_t i = 0; i < 2; ++i) {
    if (!process_state.handler_installed[i]) continue;
    sigaction(STOP_SIGNALS[i], &process_state.previous_handling[i], nullptr);
    process_state.handler_installed[i] = false;
  }
  stop_signal_noted.store(0);
}

bool stop_signal_pending() { return stop_signal_noted.load() != 0; }

bool take_stop_signal() { return stop_signal_noted.exchange(0) != 0; }

bool debugger_attached() {
  return process_state.debugger_probe ? process_state.debugger_probe() : real_debugger_attached();
}

void set_debugger_probe(DebuggerProbe probe) { process_state.debugger_probe = probe; }

void debugger_output(const char* text) {
  if (!text) text = "";
  sink() += text;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

const std::string& debugger_sink() { return sink(); }
void clear_debugger_sink() { sink().clear(); }

std::vector<std::string> desktop_opener_arguments(const char* path) {
  std::string argument = path ? path : "";
  if (!argument.empty() && argument[0] == '-') argument.insert(0, "./");
  return {DESKTOP_OPENER, argument};
}

void open_with_desktop(const char* path) {
  const std::vector<std::string> arguments = desktop_opener_arguments(path);
  if (process_state.opener_seam) {
    process_state.opener_seam(arguments);
    return;
  }
  real_open_with_desktop(arguments);
}

OpenerSeam& seam_hooks::opener = process_state.opener_seam;

}  // namespace platform
