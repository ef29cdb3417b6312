// The update engine on a fake disk and a fake command runner: the order
// commands start in, how many run at once, what -k skips, what a failure
// and a signal stop, and the out-of-date decision itself.
#include "exec/update_engine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/stat_ahead.h"
#include "exec/target_files.h"
#include "language/file_table.h"
#include "reader/reader.h"
#include "tests/support/fake_disk_test.h"
#include "tests/support/fake_runner.h"

namespace {

using strings = std::vector<std::string>;

class update_engine_test : public fake_disk_test {
 protected:
  void read(const char* makefile) {
    disk.write_file("/work/Makefile", makefile);
    ASSERT_EQ(load_one_makefile("Makefile", 0), 1);
    resolve_dependencies();
  }

  // Updates the goals (the default goal when none) with a new engine, which
  // stays for the test to look at.
  update_result update(const update_options& options, const strings& goals = {}) {
    dep_link* chain = nullptr;
    dep_link** tail = &chain;
    if (goals.empty()) {
      *tail = new dep_link;
      (*tail)->dep_file = file_table.default_goal;
    }
    for (const std::string& g : goals) {
      *tail = new dep_link;
      (*tail)->dep_file = find_file(g);
      tail = &(*tail)->next;
    }
    engine_ = std::make_unique<update_engine>(options, runner);
    update_result r = engine_->update_goals(chain);
    while (chain) {
      dep_link* next = chain->next;
      delete chain;
      chain = next;
    }
    return r;
  }

  static update_options jobs(unsigned n) {
    update_options o;
    o.job.jobs = n;
    return o;
  }

  fake_runner runner{&disk};
  std::unique_ptr<update_engine> engine_;
};

// A tree two levels deep: one job at a time runs it depth first, each
// dependency before its dependent, left to right.
constexpr const char tree[] =
    "all: a b\n"
    "a: a1 a2\n\tcreate a\n"
    "a1:\n\tcreate a1\n"
    "a2:\n\tcreate a2\n"
    "b: b1\n\tcreate b\n"
    "b1:\n\tcreate b1\n";

TEST_F(update_engine_test, one_job_at_a_time_runs_depth_first) {
  read(tree);
  EXPECT_EQ(update(jobs(1)), update_result::remade);
  EXPECT_EQ(runner.started, (strings{"create a1", "create a2", "create a", "create b1", "create b"}));
  EXPECT_EQ(runner.most_running, 1u);
}

// However the jobs end, never more than N run at once, and each file still
// waits for its own dependencies.
TEST_F(update_engine_test, the_job_limit_holds) {
  std::string wide = "all: l1 l2 l3 l4 l5 l6\n";
  for (int i = 1; i <= 6; ++i) wide += "l" + std::to_string(i) + ":\n\tcreate l" + std::to_string(i) + "\n";
  struct {
    unsigned jobs;
    bool newest_first;
    std::size_t most;
  } cases[] = {{2, false, 2}, {3, true, 3}, {4, false, 4}, {0, false, 6}, {8, true, 6}};
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    if (c.newest_first) runner.choose = [](const strings& r) { return r.size() - 1; };
    read(wide.c_str());
    EXPECT_EQ(update(jobs(c.jobs)), update_result::remade) << c.jobs;
    EXPECT_EQ(runner.most_running, c.most) << c.jobs;
    EXPECT_EQ(runner.ended.size(), 6u) << c.jobs;
  }
  use_fresh_disk();
  runner = fake_runner(&disk);
  runner.choose = [](const strings& r) { return r.size() - 1; };
  read(tree);
  EXPECT_EQ(update(jobs(3)), update_result::remade);
  auto at = [&](const char* text) {
    return std::find(runner.started.begin(), runner.started.end(), text) - runner.started.begin();
  };
  auto done = [&](const char* text) {
    return std::find(runner.ended.begin(), runner.ended.end(), text) - runner.ended.begin();
  };
  // A file's commands start only after its dependencies' commands ended.
  EXPECT_LT(done("create a1"), done("create a"));
  EXPECT_LT(done("create a2"), done("create a"));
  EXPECT_LT(done("create b1"), done("create b"));
  EXPECT_LT(at("create a1"), at("create b1"));
}

// The position of an event in the runner's log.
std::size_t event_at(const fake_runner& r, const std::string& event) {
  return std::size_t(std::find(r.events.begin(), r.events.end(), event) - r.events.begin());
}

// A diamond under -j: the shared base is made once, before both branches,
// which then run together; the top waits for both.
TEST_F(update_engine_test, a_diamond_under_jobs) {
  read("top: left right\n\treport top\n"
       "left: base\n\tcreate left\n"
       "right: base\n\tcreate right\n"
       "base:\n\tcreate base\n");
  update(jobs(4));
  EXPECT_EQ(std::count(runner.started.begin(), runner.started.end(), "create base"), 1);
  EXPECT_LT(event_at(runner, "end create base"), event_at(runner, "start create left"));
  EXPECT_LT(event_at(runner, "start create right"), event_at(runner, "end create left"));
  EXPECT_LT(event_at(runner, "end create left"), event_at(runner, "start report top"));
  EXPECT_LT(event_at(runner, "end create right"), event_at(runner, "start report top"));
  EXPECT_EQ(runner.most_running, 2u);
}

// Under -j a dependency remade while its dependent waited still counts as
// changed when the dependent is taken up again (a header without commands
// over a regenerated one); one whose commands left it as it was changes
// nothing.
TEST_F(update_engine_test, a_dependency_remade_meanwhile_counts_as_changed) {
  for (bool regenerated : {true, false}) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    for (const char* f : {"/work/gen.h", "/work/top.h"}) disk.add_file(f, 1 * fake_host::second);
    disk.add_file("/work/top.o", 2 * fake_host::second);
    disk.add_file("/work/gen.in", 3 * fake_host::second);
    read(regenerated ? "top.o: top.h\n\tcompile\ntop.h: gen.h\ngen.h: gen.in\n\tcreate gen.h\n"
                     : "top.o: top.h\n\tcompile\ntop.h: gen.h\ngen.h: gen.in\n\tcheck gen.h\n");
    update(jobs(4));
    EXPECT_EQ(runner.started.back() == "compile", regenerated) << runner.started.back();
  }
}

// The commands of a pattern rule with two targets run once under -j: a file
// that needs the other target while they run waits for them.
TEST_F(update_engine_test, shared_commands_run_once) {
  disk.add_file("/work/x.y", 1 * fake_host::second);
  read("all: a b\na: x.c\n\tcreate a\nb: x.h\n\tcreate b\n%.c %.h: %.y\n\tcreate $*.c $*.h\n"
       ".PHONY: all\n");
  update(jobs(4));
  EXPECT_EQ(std::count(runner.started.begin(), runner.started.end(), "create x.c x.h"), 1);
  EXPECT_LT(event_at(runner, "end create x.c x.h"), event_at(runner, "start create b"));
  EXPECT_TRUE(disk.exists("/work/a") && disk.exists("/work/b"));
}

// Under a token pool a job beside the first running one takes a token:
// never more run than the pool allows, a token that comes back while jobs
// wait starts one, and every token is back at the end.
TEST_F(update_engine_test, the_token_pool_holds_the_limit) {
  std::string wide = "all: l1 l2 l3 l4 l5 l6\n";
  for (int i = 1; i <= 6; ++i) wide += "l" + std::to_string(i) + ":\n\tcreate l" + std::to_string(i) + "\n";
  struct {
    unsigned tokens;
    unsigned arriving;  // tokens other makes give back during the first wait
    std::size_t most;
  } cases[] = {{0, 0, 1}, {1, 0, 2}, {3, 0, 4}, {9, 0, 6}, {0, 2, 3}};
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    fake_tokens pool(c.tokens);
    unsigned arriving = c.arriving;
    runner.token_arrives = [&] {
      if (arriving == 0) return false;
      pool.available += arriving;
      arriving = 0;
      return true;
    };
    read(wide.c_str());
    update_options o = jobs(8);
    o.job.tokens = &pool;
    EXPECT_EQ(update(o), update_result::remade) << c.tokens;
    EXPECT_EQ(runner.most_running, c.most) << c.tokens;
    EXPECT_EQ(runner.ended.size(), 6u) << c.tokens;
    EXPECT_EQ(pool.held(), 0u) << c.tokens;
    EXPECT_EQ(pool.available, c.tokens + c.arriving) << c.tokens;
  }
}

// Tokens come back however a job ends: a failure with and without -k, a
// command that cannot start, a host without processes, a signal.
TEST_F(update_engine_test, every_way_out_of_a_job_gives_its_token_back) {
  constexpr const char makefile[] =
      "all: a b c d\n"
      "a:\n\tcreate a\n"
      "b:\n\tfail b\n"
      "c:\n\tnope c\n"
      "d:\n\tcreate d\n";
  struct {
    const char* what;
    bool keep_going;
    start_outcome refusal;
    bool signal;
  } cases[] = {
      {"failure under -k", true, start_outcome::not_found, false},
      {"failure without -k", false, start_outcome::not_found, false},
      {"no process", true, start_outcome::no_process, false},
      {"signal", true, start_outcome::not_found, true},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    runner.endings["fail b"].exit_code = 1;
    runner.refusals["nope c"] = c.refusal;
    fake_tokens pool(3);
    read(makefile);
    update_options o = jobs(4);
    o.job.keep_going = c.keep_going;
    o.job.tokens = &pool;
    testing::internal::CaptureStderr();
    if (c.signal) {
      engine_ = std::make_unique<update_engine>(o, runner);
      engine_->update_file(find_file("all"), 0);
      EXPECT_GT(pool.held(), 0u) << c.what;
      engine_->stop_for_signal(SIGINT);
    } else {
      update(o);
      engine_->finish_running_jobs(true);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runner.running().empty()) << c.what;
    EXPECT_GT(pool.taken, 0u) << c.what;
    EXPECT_EQ(pool.held(), 0u) << c.what;
    EXPECT_EQ(pool.available, 3u) << c.what;
  }
}

// Sub-make lines ($(MAKE), ${MAKE}, a leading '+') keep the pool's
// descriptors and write live; other commands get neither, and under grouped
// output write to the job's own file.
TEST_F(update_engine_test, only_sub_make_lines_get_the_pool) {
  read("MAKE = submake\n"
       "all: a b c d\n"
       "a:\n\t$(MAKE) a\n"
       "b:\n\t${MAKE} b\n"
       "c:\n\t+plain c\n"
       "d:\n\tplain d\n");
  fake_tokens pool(3);
  update_options o = jobs(4);
  o.job.tokens = &pool;
  o.job.group_output = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(update(o), update_result::remade);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(runner.started, (strings{"submake a", "submake b", "plain c", "plain d"}));
  EXPECT_EQ(runner.inherited, (std::vector<const std::vector<int>*>{
                                  &pool.descriptors, &pool.descriptors, &pool.descriptors, nullptr}));
  EXPECT_EQ(runner.output_captured, (std::vector<bool>{false, false, false, true}));
  // The echo of the grouped job came out of its file when it ended.
  EXPECT_NE(out.find("plain d\n"), std::string::npos) << out;
}

// With -k a failure skips only what depends on it; without it, no new
// command starts and the running ones are waited for.
TEST_F(update_engine_test, failures_with_and_without_keep_going) {
  constexpr const char makefile[] =
      "all: x y z\n"
      "x: x1\n\tcreate x\n"
      "x1:\n\tcreate x1\n\tfail x1\n"
      "y:\n\tcreate y\n"
      "z:\n\tcreate z\n";
  struct {
    unsigned jobs;
    bool keep_going;
    update_result result;
    strings started;
    std::size_t running_after;
  } cases[] = {
      {1, true, update_result::failed, {"create x1", "fail x1", "create y", "create z"}, 0},
      {1, false, update_result::stopped, {"create x1", "fail x1"}, 0},
      // x1's second command fails while y and z run: nothing starts after.
      {3, false, update_result::stopped, {"create x1", "create y", "create z", "fail x1"}, 2},
      {3, true, update_result::failed, {"create x1", "create y", "create z", "fail x1"}, 0},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    runner.endings["fail x1"].exit_code = 1;
    // The failing command ends as soon as it runs.
    runner.choose = [](const strings& r) {
      return std::size_t(std::find(r.begin(), r.end(), "fail x1") - r.begin()) % r.size();
    };
    read(makefile);
    update_options o = jobs(c.jobs);
    o.job.keep_going = c.keep_going;
    testing::internal::CaptureStderr();
    EXPECT_EQ(update(o), c.result) << c.jobs << c.keep_going;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("make: *** [x1] Error 1\n"), std::string::npos) << err;
    EXPECT_EQ(runner.started, c.started) << c.jobs << c.keep_going;
    EXPECT_EQ(runner.running().size(), c.running_after) << c.jobs << c.keep_going;
    EXPECT_FALSE(disk.exists("/work/x"));
    // The end of the run waits for the rest and says so once.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine_->finish_running_jobs(true));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.running_after ? "make: *** Waiting for unfinished jobs....\n" : "");
    EXPECT_TRUE(runner.running().empty());
  }
}

// A command that cannot start fails its file as one that failed does: as
// exit 2 when there is no such program, as a signal 127 when its arguments
// cannot be passed; a host without processes fails the file as not started.
TEST_F(update_engine_test, commands_that_cannot_start) {
  struct {
    start_outcome outcome;
    const char* message;
    update_result result;
  } cases[] = {
      {start_outcome::not_found, "make: nope: Command not found\nmake: *** [t] Error 2\n",
       update_result::failed},
      {start_outcome::not_loadable, "make: *** [t] Error 1\n", update_result::failed},
      {start_outcome::cannot_run, "make: *** [t] Signal 127\n", update_result::failed},
      {start_outcome::no_process, "", update_result::not_started},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    runner.refusals["nope x"] = c.outcome;
    // Split directly, so the program named is the command's own.
    read("SHELL = command.com\nt:\n\tnope x\n\tcreate t\n");
    update_options o = jobs(1);
    o.job.keep_going = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(update(o), c.result);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.outcome == start_outcome::no_process)
      EXPECT_EQ(err.rfind("make: vfork: ", 0), 0u) << err;
    else
      EXPECT_EQ(err, c.message);
    EXPECT_EQ(runner.started, strings{"nope x"});
  }
}

// A signal reaches every running job; only the targets whose commands had
// changed them are deleted, the other targets of a rule with them, and only
// after what the commands started was collected (it could write them again).
TEST_F(update_engine_test, a_signal_stops_every_job_and_deletes_what_they_changed) {
  disk.add_file("/work/old", 5 * fake_host::second);
  disk.add_file("/work/src", 9 * fake_host::second);
  read("all: t1 t2 old\n"
       "t1:\n\twrite t1 t1b\n"
       "t2:\n\tcreate t2\n"
       "old: src\n\ttouched-later old\n"
       ".PHONY: all\n");
  find_file("t1")->also_makes = new dep_link;
  find_file("t1")->also_makes->dep_file = add_file("t1b");
  update_engine engine(jobs(0), runner);
  // Unlimited jobs: the walk starts all three and leaves them running.
  EXPECT_EQ(engine.update_file(find_file("all"), 0), 0);
  EXPECT_EQ(runner.running().size(), 3u);
  bool present_while_collecting = false;
  runner.on_leftovers = [&] {
    present_while_collecting = disk.exists("/work/t1") && runner.running().empty();
  };
  testing::internal::CaptureStderr();
  engine.stop_for_signal(SIGTERM);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runner.signals, std::vector<int>{SIGTERM});
  EXPECT_TRUE(present_while_collecting);
  EXPECT_TRUE(runner.running().empty());
  EXPECT_NE(err.find("make: *** Deleting file `t1'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("make: *** [t1] Deleting file `t1b'\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("`old'"), std::string::npos) << err;
  EXPECT_FALSE(disk.exists("/work/t1"));
  EXPECT_FALSE(disk.exists("/work/t1b"));
  EXPECT_FALSE(disk.exists("/work/t2"));
  EXPECT_TRUE(disk.exists("/work/old"));
}

// .DELETE_ON_ERROR: a failed command's target goes when the command changed
// it, as after a signal; precious ones and unchanged ones stay.
TEST_F(update_engine_test, delete_on_error_removes_what_a_failed_command_changed) {
  for (bool delete_on_error : {false, true}) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    disk.add_file("/work/kept", 5 * fake_host::second);
    disk.add_file("/work/src", 9 * fake_host::second);
    runner.endings["write changed"].exit_code = 1;
    runner.endings["write precious"].exit_code = 1;
    runner.endings["fail kept"].exit_code = 1;
    read("all: changed precious kept\n"
         "changed:\n\twrite changed\n"
         "precious:\n\twrite precious\n"
         "kept: src\n\tfail kept\n"
         ".PRECIOUS: precious\n");
    update_options o = jobs(1);
    o.job.keep_going = true;
    o.job.delete_on_error = delete_on_error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(update(o), update_result::failed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(disk.exists("/work/changed"), !delete_on_error);
    EXPECT_EQ(err.find("make: *** Deleting file `changed'\n") != std::string::npos,
              delete_on_error)
        << err;
    EXPECT_TRUE(disk.exists("/work/precious"));
    EXPECT_TRUE(disk.exists("/work/kept"));
  }
}

// An order-only dependency is made first when it is missing, but its time
// never makes the target out of date, and it is in no automatic variable.
TEST_F(update_engine_test, order_only_dependencies) {
  struct {
    const char* what;
    std::vector<std::pair<const char*, int>> files;
    strings started;
    const char* o_command = "create o";
  } cases[] = {
      {"newer order-only file", {{"t", 10}, {"a", 5}, {"o", 20}}, {}},
      {"missing order-only file", {{"t", 10}, {"a", 5}}, {"create o"}},
      {"order-only file its commands leave missing", {{"t", 10}, {"a", 5}}, {"check o"}, "check o"},
      {"newer normal dependency", {{"t", 10}, {"a", 20}, {"o", 30}}, {"report a/a a/a/a"}},
      {"missing target", {{"a", 5}, {"o", 5}}, {"report a/a a/a/a"}},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    for (auto& [name, seconds] : c.files)
      disk.add_file(std::string("/work/") + name, file_time(seconds) * fake_host::second);
    read(("t: a a | o\n\treport $^/$+/$</$?\no:\n\t" + std::string(c.o_command) + "\n").c_str());
    update(jobs(1));
    EXPECT_EQ(runner.started, c.started) << c.what;
  }
}

// .WAIT holds what follows it until what comes before it is made, also
// with jobs to spare.
TEST_F(update_engine_test, wait_holds_the_later_dependencies_back) {
  read("all: a b .WAIT c d\na:\n\tcreate a\nb:\n\tcreate b\nc:\n\tcreate c\nd:\n\tcreate d\n"
       ".PHONY: all\n");
  update(jobs(8));
  EXPECT_EQ(runner.events, (strings{"start create a", "start create b", "end create a",
                                    "end create b", "start create c", "start create d",
                                    "end create c", "end create d"}));
}

// Under -l a job waits while others run and the load is at the limit.
TEST_F(update_engine_test, the_load_limit_holds_jobs_back) {
  for (double load : {3.0, 1.0}) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    runner.load = load;
    runner.load_known = true;
    read("all: a b c\na:\n\tcreate a\nb:\n\tcreate b\nc:\n\tcreate c\n");
    update_options o = jobs(0);
    o.job.load_average = 2.0;
    EXPECT_EQ(update(o), update_result::remade);
    EXPECT_EQ(runner.most_running, load >= 2.0 ? 1u : 3u) << load;
  }
}

// Makefile mode: -n, -q and -t apply only to a makefile also named as a
// goal; the others are remade for real.
TEST_F(update_engine_test, makefile_mode_runs_only_named_makefiles_under_just_print) {
  read("inc.mk:\n\tcreate inc.mk\nnamed.mk:\n\tcreate named.mk\n");
  find_file("named.mk")->from_command_line = true;
  update_options o = jobs(4);
  o.mode.just_print = true;
  o.makefiles = true;
  testing::internal::CaptureStdout();
  update(o, {"inc.mk", "named.mk"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "create inc.mk\ncreate named.mk\n");
  EXPECT_EQ(runner.started, strings{"create inc.mk"});
  EXPECT_TRUE(disk.exists("/work/inc.mk"));
  EXPECT_FALSE(disk.exists("/work/named.mk"));
}

TEST_F(update_engine_test, touch_goes_through_the_runner) {
  disk.add_file("/work/src", 9 * fake_host::second);
  disk.add_file("/work/out", 5 * fake_host::second);
  read("out: src\n\tcreate out\n");
  update_options o = jobs(1);
  o.mode.touch = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(update(o), update_result::remade);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "touch out\nmake: `out' is up to date.\n");
  EXPECT_TRUE(runner.started.empty());
  EXPECT_EQ(runner.touched, strings{"out"});
}

// The out-of-date decision, on its own: what the dependencies' times say.
TEST_F(update_engine_test, the_out_of_date_decision) {
  struct {
    const char* what;
    const char* makefile;
    std::vector<std::pair<const char*, int>> files;  // name, time in seconds
    bool must_remake;
  } cases[] = {
      {"missing target", "t: d\n\tx\n", {{"d", 5}}, true},
      {"older dependency", "t: d\n\tx\n", {{"t", 10}, {"d", 5}}, false},
      {"newer dependency", "t: d\n\tx\n", {{"t", 10}, {"d", 20}}, true},
      {"missing dependency without rule", "t: d\n\tx\nd:\n", {{"t", 10}}, true},
      {"equal times", "t: d\n\tx\n", {{"t", 10}, {"d", 10}}, false},
      {"phony target", ".PHONY: t\nt: d\n\tx\n", {{"d", 5}}, true},
      {"double colon without dependencies", "t::\n\tx\n", {{"t", 10}}, true},
      {"double colon with older dependency", "t:: d\n\tx\n", {{"t", 10}, {"d", 5}}, false},
      {"no commands, nothing changed", "t: d\nd:\n", {{"t", 10}, {"d", 20}}, false},
  };
  for (auto& c : cases) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    for (auto& [name, seconds] : c.files)
      disk.add_file(std::string("/work/") + name, file_time(seconds) * fake_host::second);
    read(c.makefile);
    update_engine engine(jobs(1), runner);
    file_node* t = find_file("t");
    if (t->first_double_colon) t = t->first_double_colon;
    remake_decision d = engine.decide_remake(t, 1, time_of(t, true));
    EXPECT_EQ(d.status, 0) << c.what;
    EXPECT_FALSE(d.deps_busy) << c.what;
    EXPECT_EQ(d.must_remake, c.must_remake) << c.what;
  }
}

// -o and -W as the driver enters them: an old file counts as done and very
// old whatever the disk says; a what-if file as newer than anything.
TEST_F(update_engine_test, old_and_new_files_in_the_decision) {
  for (bool what_if : {false, true}) {
    use_fresh_disk();
    runner = fake_runner(&disk);
    disk.add_file("/work/t", 10 * fake_host::second);
    disk.add_file("/work/d", what_if ? 5 * fake_host::second : 20 * fake_host::second);
    read("t: d\n\tx\nd:\n\tcreate d\n");
    file_node* d = find_file("d");
    if (what_if) {
      d->modified_time = newest;
    } else {
      d->modified_time = very_old;
      d->was_updated = true;
      d->update_status = 0;
      d->command_state = cs_finished;
    }
    update_engine engine(jobs(1), runner);
    file_node* t = find_file("t");
    EXPECT_EQ(engine.decide_remake(t, 1, time_of(t, true)).must_remake, what_if);
    EXPECT_TRUE(runner.started.empty());
  }
}

TEST_F(update_engine_test, times_compare_below_the_second) {
  disk.add_file("/work/dep", 10 * fake_host::second + 2);
  disk.add_file("/work/out", 10 * fake_host::second + 1);
  read("out: dep\n");
  update_engine engine(jobs(1), runner);
  file_node* out = find_file("out");
  EXPECT_EQ(engine.update_file(out, 0), 0);
  // No commands and no dependency changed during the run: not remade, but
  // the dependency was seen to be newer.
  EXPECT_EQ(out->update_status, us_success);
  EXPECT_TRUE(out->dependencies->newer);
}

// A loop closed through the second entry of a double-colon target is
// dropped like any other, at the link that closes it.
TEST_F(update_engine_test, loop_through_a_later_double_colon_entry_is_dropped) {
  read("d:: e\nd:: f\nf: d\ne:\n");
  file_node* d1 = find_file("d");
  file_node* d2 = d1->next_double_colon;
  ASSERT_NE(d2, nullptr);
  file_node* f = find_file("f");
  update_engine engine(jobs(1), runner);
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.update_file(d1, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: Circular f <- d dependency dropped.\n");
  EXPECT_EQ(f->dependencies, nullptr);
  EXPECT_TRUE(d1->was_updated && d2->was_updated && f->was_updated);
}

// The names listed for fetching ahead are those the walk asks the disk
// about, in the order it asks: depth first, double-colon entries in turn,
// through intermediate files, each name once.
TEST_F(update_engine_test, the_walk_asks_in_the_order_listed_ahead) {
  read("all: a b c\n"
       "a: a1 shared\n\tcreate a\n"
       "b:: b1\n\tcreate b\n"
       "b:: shared b2\n\tcreate b\n"
       "c: mid\n\tcreate c\n"
       "mid: deep\n\tcreate mid\n"
       ".INTERMEDIATE: mid\n"
       ".PHONY: all\n"
       "a1 shared b1 b2 deep:\n");
  for (const char* f : {"a1", "shared", "b1", "b2", "deep", "a", "b", "c"}) disk.add_file(f);
  dep_link goal;
  goal.dep_file = find_file("all");
  list_times_the_walk_asks(&goal);
  strings listed;
  for (std::size_t i = 0; i < listed_times_ahead(); ++i)
    listed.emplace_back(listed_time_ahead(i));
  stop_fetching_ahead();
  EXPECT_EQ(listed, (strings{"a", "a1", "shared", "b", "b1", "b2", "c", "mid", "deep"}));
  disk.record_status_calls = true;
  update_options o = jobs(1);
  o.mode.question = true;
  update(o);
  EXPECT_EQ(disk.status_calls, listed);
}

// A command changes a file whose time was fetched before it ran: the walk
// judges by the new time, as it would without fetching ahead.
TEST_F(update_engine_test, a_file_changed_after_its_time_was_fetched_is_asked_again) {
  std::string text = "all: step out.o";
  for (int i = 0; i < 100; ++i) text += " pad" + std::to_string(i);
  text += "\n.PHONY: all step\nstep:\n\tcreate late.h\nout.o: late.h\n\tcreate out.o\n";
  for (int i = 0; i < 100; ++i) disk.add_file("pad" + std::to_string(i), 5 * fake_host::second);
  disk.add_file("late.h", 10 * fake_host::second);
  disk.add_file("out.o", 20 * fake_host::second);
  read(text.c_str());
  dep_link goal;
  goal.dep_file = file_table.default_goal;
  list_times_the_walk_asks(&goal);
  fetch_listed_times_ahead(2);
  wait_for_fetching_ahead();
  update(jobs(1));
  EXPECT_EQ(runner.started, (strings{"create late.h", "create out.o"}));
  stop_fetching_ahead();
}

}  // namespace
