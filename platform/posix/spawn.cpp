/*
 * Starts outside programs with posix_spawnp and collects their exit status, and runs a helper
 * program whose first line of output is read back. start_program splits a command line with
 * split_command_line and spawns the program with its signals reset and every descriptor above 2
 * closed. It then either waits for the child or passes the pid to reap_later. A child whose reaper
 * thread could not be started goes into a shared list behind a mutex, and sweep_unreaped polls
 * that list without blocking at the start of each start_program call.
 */
#include "platform/spawn.h"

#include <fcntl.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/dialog.h"

extern char** environ;

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Retries waitpid when a signal interrupts it. Returns the raw wait status, or -1 on any other
// error.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Children whose reaper thread could not be started; swept on each start.
std::mutex& unreaped_lock() {
  // Allocated and never freed, so the lock and the list stay usable even while statics are being
  // destroyed.
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::vector<pid_t>& unreaped() {
  static std::vector<pid_t>* pids = new std::vector<pid_t>();
  return *pids;
}

void sweep_unreaped() {
  std::lock_guard<std::mutex> guard(unreaped_lock());
  std::vector<pid_t>& pids = unreaped();
  // A removal moves the last pid into slot i and pops the end, so i does not advance and the moved
  // pid is checked next. A pid leaves the list once it is reaped or once waitpid reports ECHILD; a
  // child still running stays for a later sweep.
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    const pid_t done = waitpid(pids[i], &status, WNOHANG);
    if (done == pids[i] || (done < 0 && errno == ECHILD)) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

void* reap_child(void* arg) {
  // The pid travels as an integer cast to a pointer, so nothing has to be allocated or freed for
  // the thread.
  wait_for(static_cast<pid_t>(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}

// A program started without waiting must not stay a zombie: a small
// detached thread waits for exactly that child.
void reap_later(pid_t pid) {
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    started = pthread_create(&thread, &attr, reap_child, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0;
    pthread_attr_destroy(&attr);
  }
  // If the attributes or the thread cannot be created, the pid waits in the list for the next
  // sweep.
  if (!started) {
    std::lock_guard<std::mutex> guard(unreaped_lock());
    unreaped().push_back(pid);
  }
}

// The child starts with no signal blocked and SIGPIPE at its default.
bool init_spawn_records(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attr) {
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The empty set first becomes the child's signal mask, so nothing is blocked. SIGPIPE is then
  // added and the same set names the signals reset to default, so the order of these calls
  // matters.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attr, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return true;
}

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

// Reads the child's output to its end, so it never blocks on a full pipe,
// and keeps the first line.
void read_first_line(int fd, std::string& answer) {
  // After the newline, bytes are still read and thrown away. Characters of the first line past
  // FILE_DIALOG_ANSWER_MAX are dropped.
  bool line_done = false;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file. Any error other than EINTR also ends the read and keeps what was
    // gathered.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !line_done; ++i) {
      if (chunk[i] == '\n') {
        line_done = true;
      } else if (answer.size() < static_cast<size_t>(FILE_DIALOG_ANSWER_MAX)) {
        answer += chunk[i];
      }
    }
  }
  // A line ended by CR LF loses both.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
}

// Example: a child killed by signal 9 gives 137. A status that is neither a normal exit nor a kill
// by signal gives 0.
uint32_t exit_status_of(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

}  // namespace

// The program name runs to the closing quote if it starts with one, otherwise to the first
// character at or below a space, with no backslash rules. A null line gives no arguments; an empty
// line gives one empty name.
std::vector<std::string> split_command_line(const char* command_line) {
  std::vector<std::string> args;
  if (!command_line) return args;
  const char* p = command_line;

  // The program name.
  std::string name;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') name += *p++;
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') name += *p++;
  }
  args.push_back(name);

  bool in_quote = false;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    std::string arg;
    for (;;) {
      bool copy = true;
      size_t slashes = 0;
      // Backslashes count only before a quote. Three backslashes and a quote give one backslash
      // and a literal quote; two backslashes give one backslash, and the quote then toggles
      // quoting.
      while (*p == '\\') {
        ++p;
        ++slashes;
      }
      if (*p == '"') {
        if (slashes % 2 == 0) {
          // A doubled quote inside quotes gives one literal quote and also ends the quoted part,
          // so "a""b" yields a"b.
          if (in_quote && p[1] == '"') {
            ++p;  // "" inside quotes: one literal quote
          } else {
            copy = false;
          }
          in_quote = !in_quote;
        }
        slashes /= 2;
      }
      arg.append(slashes, '\\');
      // The blank that ends an argument is left for the skip at the top of the outer loop.
      if (!*p || (!in_quote && is_blank(*p))) break;
      if (copy) arg += *p;
      ++p;
    }
    args.push_back(arg);
  }
  return args;
}

// Returns false when there is no program name or the spawn fails. exit_code is written only when
// waiting succeeds, yet true is still returned if waitpid fails.
bool start_program(const char* command_line, bool wait, uint32_t& exit_code) {
  sweep_unreaped();
  std::vector<std::string> args = split_command_line(command_line);
  if (args.empty() || args[0].empty()) return false;
  for (char& c : args[0]) {
    if (c == '\\') c = '/';
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings of args, so args must outlive the spawn.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (!init_spawn_records(actions, attr)) return false;
  // No descriptor of the engine but the standard three reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  // posix_spawnp returns an error number rather than setting errno.
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;

  if (wait) {
    const int status = wait_for(pid);
    if (status >= 0) exit_code = exit_status_of(status);
  } else {
    reap_later(pid);
  }
  return true;
}

bool run_dialog_program(const std::vector<std::string>& arguments, std::string& answer) {
  answer.clear();
  if (arguments.empty() || arguments[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // Both pipe ends are close-on-exec. The dup2 onto descriptor 1 makes a copy without that flag,
  // so the child can still write.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (!init_spawn_records(actions, attr)) {
    close_quietly(pipe_fds[0]);
    close_quietly(pipe_fds[1]);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end here, so the read sees end of file once the child closes its
  // output.
  close_quietly(pipe_fds[1]);
  if (failed != 0) {
    close_quietly(pipe_fds[0]);
    return false;
  }
  // The output is drained before the wait, so a child that fills the pipe cannot stall while the
  // parent waits on it.
  read_first_line(pipe_fds[0], answer);
  close_quietly(pipe_fds[0]);
  const int status = wait_for(pid);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    answer.clear();
    return false;
  }
  return true;
}

}  // namespace platform
