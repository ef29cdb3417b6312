// Runs one end-to-end case file against the built binaries.
//
// A case file is a list of sections, each opened by a line "=== KIND [ARGS]"
// and holding the lines up to the next such line (lines before the first
// section are comments):
//
//   === args                    the command line, split like a shell would
//                               ('single', "double" quotes, backslash)
//   === program NAME            run bin/NAME instead of bin/make
//   === argv0 TEXT              argv[0] to pass (the program is still run by path)
//   === env                     NAME=VALUE lines added to the environment;
//                               "-NAME" removes NAME
//   === file NAME [noeol] [mode=OCTAL]   a file to create before the run
//   === dir NAME                a directory to create
//   === require                 /bin/sh script run in the work directory
//                               before anything else: when it fails, the
//                               case cannot run here and is skipped (exit
//                               status 77, CTest's skip), its output the reason
//   === setup                   /bin/sh script run in the work directory first
//   === run                     /bin/sh script run in place of the program (its
//                               output and status are checked instead), for
//                               what needs limits, signals or several runs
//   === stdin                   standard input of the run (else /dev/null)
//   === status                  the expected exit status (default 0)
//   === stdout [exact|contains] expected standard output (default exact)
//   === stderr [exact|contains] expected standard error (default exact)
//   === file-expect NAME [noeol] the contents a file must have afterwards
//   === file-absent NAME        a file that must not exist afterwards
//   === check                   /bin/sh script run afterwards; must exit 0
//
// "exact" compares line by line; "contains" requires the expected lines to
// appear in that order among the actual ones. In either, an expected line
// that starts with "~~ " is a regular expression for the whole line. Standard
// output is not checked unless given; standard error must be empty unless
// given, so an unexpected error never passes unnoticed.
//
// Tokens replaced everywhere: @DIR@ (the work directory, also the current
// directory of the run), @HOME@, @TMP@, @BIN@ (the build's bin directory).
//
// The environment holds only PATH (@BIN@ first), HOME, TMPDIR, SHELL=/bin/sh,
// the runner's own sanitizer settings (ASAN_OPTIONS and the like, so that a
// sanitizer build of make runs as the suite configured it) and what the case
// adds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct section {
  std::string kind;
  std::vector<std::string> words;  // words after the kind
  std::string body;                // lines joined, each ending in '\n'
  int line = 0;
};

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool read_case(const std::string& path, std::vector<section>& sections, std::string& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = "cannot open " + path;
    return false;
  }
  std::string line;
  int n = 0;
  section* cur = nullptr;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("=== ", 0) == 0) {
      sections.emplace_back();
      cur = &sections.back();
      std::vector<std::string> w = split_words(line.substr(4));
      if (w.empty()) {
        err = path + ":" + std::to_string(n) + ": empty section header";
        return false;
      }
      cur->kind = w[0];
      cur->words.assign(w.begin() + 1, w.end());
      cur->line = n;
      continue;
    }
    if (cur) cur->body += line + "\n";
  }
  return true;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

std::vector<std::string> shell_split(const std::string& text, std::string& err) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else if (c == '\'') {
      in_word = true;
      size_t j = text.find('\'', i + 1);
      if (j == std::string::npos) {
        err = "unterminated ' in args";
        return out;
      }
      cur += text.substr(i + 1, j - i - 1);
      i = j;
    } else if (c == '"') {
      in_word = true;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        cur += text[i];
      }
      if (i >= text.size()) {
        err = "unterminated \" in args";
        return out;
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      in_word = true;
      cur += text[++i];
    } else {
      in_word = true;
      cur += c;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

std::vector<std::string> split_lines(const std::string& s, bool* ends_with_newline) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(start));
      start = s.size();
      break;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  if (ends_with_newline) *ends_with_newline = s.empty() || s.back() == '\n';
  return lines;
}

bool line_matches(const std::string& expected, const std::string& actual) {
  if (expected.rfind("~~ ", 0) == 0) {
    try {
      return std::regex_match(actual, std::regex(expected.substr(3)));
    } catch (const std::regex_error&) {
      return false;
    }
  }
  return expected == actual;
}

// A line diff (LCS) of expected against actual, regex lines matching.
std::string line_diff(const std::vector<std::string>& e, const std::vector<std::string>& a) {
  size_t n = e.size(), m = a.size();
  std::vector<std::vector<int>> l(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      l[i][j] = line_matches(e[i], a[j]) ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && line_matches(e[i], a[j])) {
      out += "  " + a[j] + "\n";
      ++i, ++j;
    } else if (j < m && (i == n || l[i][j + 1] >= l[i + 1][j])) {
      out += "+ " + a[j++] + "\n";
    } else {
      out += "- " + e[i++] + "\n";
    }
  }
  return out;
}

// Checks one output stream; returns an empty string when it matches.
std::string check_stream(const std::string& name, const section* expected,
                         const std::string& actual, const std::string& mode) {
  bool actual_nl = true;
  std::vector<std::string> a = split_lines(actual, &actual_nl);
  std::vector<std::string> e = expected ? split_lines(expected->body, nullptr) : std::vector<std::string>{};
  if (mode == "contains") {
    size_t j = 0;
    for (const std::string& want : e) {
      while (j < a.size() && !line_matches(want, a[j])) ++j;
      if (j == a.size())
        return name + ": expected line not found (in order): " + want + "\n--- actual " + name +
               ":\n" + actual;
      ++j;
    }
    return "";
  }
  bool same = e.size() == a.size() && (actual_nl || a.empty());
  for (size_t i = 0; same && i < e.size(); ++i) same = line_matches(e[i], a[i]);
  if (same) return "";
  std::string msg = name + " differs (- expected, + actual):\n" + line_diff(e, a);
  if (!actual_nl) msg += "(actual " + name + " has no newline at its end)\n";
  return msg;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_shell(const std::string& script, const std::string& dir, const std::vector<std::string>& env,
              std::string* output) {
  std::string out_path = dir + "/../.runner-shell-out";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execle("/bin/sh", "sh", "-c", script.c_str(), (char*)nullptr, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = read_file(out_path);
  unlink(out_path.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit status of a case that cannot run here (the suite's SKIP_RETURN_CODE).
constexpr int skipped = 77;

void remove_work(const std::string& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin, case_path;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc)
      bin = argv[++i];
    else if (a == "--keep")
      keep = true;
    else
      case_path = a;
  }
  if (bin.empty() || case_path.empty()) {
    std::cerr << "usage: case_runner --bin DIR [--keep] CASE\n";
    return 2;
  }
  bin = fs::absolute(bin).lexically_normal().string();
  if (!bin.empty() && bin.back() == '/') bin.pop_back();

  std::vector<section> sections;
  std::string err;
  if (!read_case(case_path, sections, err)) {
    std::cerr << err << "\n";
    return 2;
  }

  const char* tmp_base = getenv("TMPDIR");
  std::string root_template = std::string(tmp_base && *tmp_base ? tmp_base : "/tmp") + "/tavcase.XXXXXX";
  std::vector<char> tbuf(root_template.begin(), root_template.end());
  tbuf.push_back('\0');
  if (!mkdtemp(tbuf.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string root = fs::canonical(tbuf.data()).string();
  std::string dir = root + "/work", home = root + "/home", tmp = root + "/tmp";
  fs::create_directories(dir);
  fs::create_directories(home);
  fs::create_directories(tmp);

  auto subst = [&](std::string s) {
    s = replace_all(s, "@DIR@", dir);
    s = replace_all(s, "@HOME@", home);
    s = replace_all(s, "@TMP@", tmp);
    s = replace_all(s, "@BIN@", bin);
    return s;
  };

  std::map<std::string, std::string> env{{"PATH", bin + ":/usr/local/bin:/usr/bin:/bin"},
                                         {"HOME", home},
                                         {"TMPDIR", tmp},
                                         {"SHELL", "/bin/sh"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) env[name] = value;
  std::string program = "make", argv0, args_text, stdin_text, run_script;
  bool has_run_script = false;
  bool has_stdin = false;
  int want_status = 0;
  const section *want_out = nullptr, *want_err = nullptr;
  std::string out_mode = "exact", err_mode = "exact";
  std::vector<std::string> failures;

  for (section& s : sections) {
    s.body = subst(s.body);
    for (std::string& w : s.words) w = subst(w);
    if (s.kind == "args") {
      args_text += s.body;
    } else if (s.kind == "program") {
      program = s.words.empty() ? "make" : s.words[0];
    } else if (s.kind == "argv0") {
      argv0 = s.words.empty() ? s.body.substr(0, s.body.find('\n')) : s.words[0];
    } else if (s.kind == "env") {
      for (const std::string& line : split_lines(s.body, nullptr)) {
        if (line.empty()) continue;
        if (line[0] == '-') {
          env.erase(line.substr(1));
          continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) env[line] = "";
        else env[line.substr(0, eq)] = line.substr(eq + 1);
      }
    } else if (s.kind == "file" || s.kind == "dir") {
      if (s.words.empty()) {
        std::cerr << case_path << ":" << s.line << ": " << s.kind << " needs a name\n";
        return 2;
      }
      fs::path p = fs::path(dir) / s.words[0];
      if (s.kind == "dir") {
        fs::create_directories(p);
        continue;
      }
      fs::create_directories(p.parent_path());
      std::string body = s.body;
      unsigned mode = 0644;
      for (size_t i = 1; i < s.words.size(); ++i) {
        if (s.words[i] == "noeol" && !body.empty()) body.pop_back();
        if (s.words[i].rfind("mode=", 0) == 0) mode = unsigned(std::stoul(s.words[i].substr(5), nullptr, 8));
      }
      std::ofstream(p, std::ios::binary) << body;
      chmod(p.c_str(), mode);
    } else if (s.kind == "stdin") {
      stdin_text = s.body;
      has_stdin = true;
    } else if (s.kind == "status") {
      want_status = std::atoi(s.body.c_str());
    } else if (s.kind == "stdout") {
      want_out = &s;
      if (!s.words.empty()) out_mode = s.words[0];
    } else if (s.kind == "stderr") {
      want_err = &s;
      if (!s.words.empty()) err_mode = s.words[0];
    } else if (s.kind == "run") {
      run_script += s.body;
      has_run_script = true;
    } else if (s.kind == "file-expect" || s.kind == "file-absent" || s.kind == "check" ||
               s.kind == "setup" || s.kind == "require") {
      // handled below
    } else {
      std::cerr << case_path << ":" << s.line << ": unknown section `" << s.kind << "'\n";
      return 2;
    }
  }

  std::vector<std::string> env_list;
  for (auto& [k, v] : env) env_list.push_back(k + "=" + v);

  for (const section& s : sections)
    if (s.kind == "require") {
      std::string out;
      if (run_shell(s.body, dir, env_list, &out) != 0) {
        std::cout << "SKIP " << case_path << ": " << out << (out.empty() || out.back() == '\n' ? "" : "\n");
        if (!keep) remove_work(root);
        return skipped;
      }
    }

  for (const section& s : sections)
    if (s.kind == "setup") {
      std::string out;
      int rc = run_shell(s.body, dir, env_list, &out);
      if (rc != 0) {
        std::cerr << case_path << ": setup failed (" << rc << "):\n" << out;
        return 1;
      }
    }

  std::vector<std::string> args = shell_split(args_text, err);
  if (!err.empty()) {
    std::cerr << case_path << ": " << err << "\n";
    return 2;
  }
  std::string program_path = has_run_script ? std::string("/bin/sh") : bin + "/" + program;
  if (has_run_script) {
    args = {"-c", run_script};
    argv0 = "sh";
  }
  std::string out_path = root + "/.stdout", err_path = root + "/.stderr", in_path = root + "/.stdin";
  std::ofstream(in_path, std::ios::binary) << stdin_text;

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(has_stdin ? in_path.c_str() : "/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errfd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errfd, 2);
    setpgid(0, 0);
    std::vector<char*> av;
    std::string a0 = argv0.empty() ? program_path : argv0;
    av.push_back(a0.data());
    for (std::string& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_list) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program_path.c_str(), av.data(), envp.data());
    std::perror("execve");
    _exit(127);
  }
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  bool timed_out = false;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // Below CTest's 60 s, with room for the slowest cases under the sanitizers.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(50)) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string actual_out = read_file(out_path), actual_err = read_file(err_path);
  int got = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  if (timed_out) failures.push_back("timed out after 50 seconds");
  if (got != want_status)
    failures.push_back("exit status " + std::to_string(got) + ", expected " + std::to_string(want_status));
  if (want_out) {
    std::string m = check_stream("stdout", want_out, actual_out, out_mode);
    if (!m.empty()) failures.push_back(m);
  }
  {
    std::string m = check_stream("stderr", want_err, actual_err, want_err ? err_mode : "exact");
    if (!m.empty()) failures.push_back(m);
  }

  for (const section& s : sections) {
    if (s.kind == "file-expect") {
      fs::path p = fs::path(dir) / s.words.at(0);
      std::string body = s.body;
      if (s.words.size() > 1 && s.words[1] == "noeol" && !body.empty()) body.pop_back();
      if (!fs::exists(p)) {
        failures.push_back("file " + s.words[0] + " does not exist");
        continue;
      }
      std::string got_body = read_file(p.string());
      if (got_body != body) {
        bool nl = true;
        failures.push_back("file " + s.words[0] + " differs (- expected, + actual):\n" +
                           line_diff(split_lines(body, nullptr), split_lines(got_body, &nl)));
      }
    } else if (s.kind == "file-absent") {
      if (fs::exists(fs::symlink_status(fs::path(dir) / s.words.at(0))))
        failures.push_back("file " + s.words[0] + " exists but should not");
    } else if (s.kind == "check") {
      std::string out;
      int rc = run_shell(s.body, dir, env_list, &out);
      if (rc != 0) failures.push_back("check script failed (" + std::to_string(rc) + "):\n" + out);
    }
  }

  if (!failures.empty()) {
    std::cerr << "FAIL " << case_path << "\n";
    for (const std::string& f : failures) std::cerr << f << (f.back() == '\n' ? "" : "\n");
    if (!want_out) std::cerr << "--- stdout:\n" << actual_out;
    std::cerr << "(work directory: " << dir << (keep ? ")\n" : ", removed)\n");
  }
  if (!keep) remove_work(root);
  return failures.empty() ? 0 : 1;
}
