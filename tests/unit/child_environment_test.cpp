// The child environment's builder lays the global part out ahead; these
// cases hold it to the plain builder it replaced (kept here as the
// reference): every data base and every change between two children gives
// the same entries in the same order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/name_hash.h"
#include "base/platform/host.h"
#include "base/run_identity.h"
#include "driver/data_base.h"
#include "driver/switches.h"
#include "language/expand.h"
#include "language/file_table.h"
#include "language/variables.h"
#include "tests/support/test_support.h"

namespace {

// One temporary table of the smallest bucket count of the chain, filled at
// the head of each bucket from the innermost set out, each name once; the
// values expanded in the chain.
std::vector<std::string> reference_environment(file_node* file) {
  set_chain_link* chain = file && file->variable_chain ? file->variable_chain : current_set_chain;
  unsigned buckets = ~0u;
  for (set_chain_link* l = chain; l; l = l->outer)
    if (l->set->bucket_count < buckets) buckets = l->set->bucket_count;
  std::vector<std::vector<variable_record*>> table(buckets);
  std::unordered_set<std::string_view> taken;
  for (set_chain_link* l = chain; l; l = l->outer)
    for (unsigned b = 0; b < l->set->bucket_count; ++b)
      for (variable_record* v = l->set->buckets[b]; v; v = v->bucket_next) {
        if (v->name == "MAKELEVEL" || v->name == "SHELL" || !exported_to_children(v)) continue;
        if (!taken.insert(v->name).second) continue;
        table[name_bucket(v->name, buckets)].push_back(v);
      }
  std::vector<std::string> env;
  chain_scope scope(chain);
  for (auto& bucket : table)
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
      variable_record* v = *it;
      bool from_environment =
          v->origin == origin_environment || v->origin == origin_environment_override;
      env.push_back(v->name + "=" +
                    (v->is_recursive && !from_environment ? expand_variable_value(v) : v->value));
    }
  if (const char* shell = platform::get_env("SHELL")) env.push_back(std::string("SHELL=") + shell);
  env.push_back("MAKELEVEL=" + std::to_string(run_identity::nesting_level + 1));
  return env;
}

std::vector<std::string> built_environment(file_node* file) {
  std::vector<std::string> out;
  char** env = make_child_environment(file);
  for (char** e = env; *e; ++e) out.push_back(*e);
  free_child_environment(env);
  return out;
}

class ChildEnvironment : public no_shell_environment_test {
 public:

  void assign(const char* line, variable_origin origin = origin_makefile) {
    ASSERT_NE(parse_assignment(nullptr, 0, line, origin), nullptr) << line;
  }
  // A target with its automatic $@ and its own definitions.
  file_node* target(const char* name, file_node* parent = nullptr) {
    file_node* f = add_file(name);
    f->parent_file = parent;
    make_file_chain(f);
    set_file_variable("@", name, origin_automatic, false, f);
    return f;
  }
  void own(file_node* f, const char* name, const char* value, bool recursive,
           export_mode_value mode = export_default, variable_origin origin = origin_makefile) {
    set_file_variable(name, value, origin, recursive, f)->export_mode = mode;
  }
  // A global data base with names that share buckets at 13, 23 and 523, of
  // every origin, exported and not, recursive with and without references.
  void fill_globals() {
    for (const char* name : {"HOME", "ENVREF", "LANG", "xab", "yab", "PATH"})
      set_variable(name, std::string(name) == "ENVREF" ? "$(HOME)" : "/e",
                   origin_environment, true)->export_mode = export_always;
    assign("CMDREC = $(HOME)/x", origin_command_line);
    assign("CMDSIMPLE := c", origin_command_line);
    assign("CMDAT = $@.d", origin_command_line);
    assign("zab = $(xab)-$@", origin_command_line);
    assign("plain = p");
    assign("rec = $(plain) $@");
    assign("nodollar = text");
    assign("my-var = not an identifier");
    export_directive(nullptr, 0, "EXPREC = [$@]");
    export_directive(nullptr, 0, "EXPSIMPLE := s");
    export_directive(nullptr, 0, "EXPPLAIN = no reference");
    set_variable("DFLT", "d", origin_default, false)->export_mode = export_if_set;
    set_variable("DFLT2", "d", origin_makefile, false)->export_mode = export_if_set;
    set_variable("AUTO", "a", origin_automatic, false);
    for (int i = 0; i < 40; ++i)
      assign(("N" + std::to_string(i) + " = $(if $@,$@,none)" + std::to_string(i)).c_str(),
             origin_command_line);
    ++global_variables_generation;
  }
  void expect_same(const char* step, const std::vector<file_node*>& files) {
    for (file_node* f : files) {
      SCOPED_TRACE(std::string(step) + (f ? " for " + std::string(f->name) : " without a file"));
      EXPECT_EQ(built_environment(f), reference_environment(f));
      // Asked again with nothing changed, the laid-out part answers.
      EXPECT_EQ(built_environment(f), reference_environment(f));
    }
  }
};

TEST_F(ChildEnvironment, EqualsTheReferenceBeforeAndAfterEachChange) {
  struct change {
    const char* what;
    void (*apply)(ChildEnvironment&, file_node* t1);
  };
  const change changes[] = {
      {"nothing", [](ChildEnvironment&, file_node*) {}},
      {"a bare export", [](ChildEnvironment&, file_node*) { export_directive(nullptr, 0, ""); }},
      {".EXPORT_ALL_VARIABLES", [](ChildEnvironment&, file_node*) { export_all_variables = true; }},
      {"export and unexport of names",
       [](ChildEnvironment&, file_node*) {
         unexport_directive("HOME CMDREC xab");
         export_directive(nullptr, 0, "plain rec fresh");
       }},
      {"a bare unexport after export",
       [](ChildEnvironment&, file_node*) {
         export_directive(nullptr, 0, "");
         unexport_directive("");
       }},
      {"redefinitions and new variables",
       [](ChildEnvironment& t, file_node*) {
         t.assign("CMDSIMPLE = now $@ recursive", origin_command_line);
         t.assign("CMDREC := simple", origin_override);
         t.assign("plain = weaker, ignored", origin_default);
         t.assign("N7 += more", origin_command_line);
         t.assign("NEW = $@ new", origin_command_line);
         t.assign("HOME = made", origin_makefile);  // the environment's is weaker
       }},
      {"-e and a later definition",
       [](ChildEnvironment& t, file_node*) {
         switches.environment_overrides = true;
         t.assign("HOME = from the makefile");
         t.assign("LANG = $(HOME) ignored");
         set_variable("LATE", "$@ env", origin_environment, true)->export_mode = export_always;
         ++global_variables_generation;
       }},
      {"MAKELEVEL, SHELL and the user's shell",
       [](ChildEnvironment& t, file_node*) {
         run_identity::nesting_level = 3;
         install_builtin_variables();
         t.assign("SHELL = /bin/sh");
         export_directive(nullptr, 0, "SHELL MAKELEVEL MAKEFILES");
         platform::set_env("SHELL", "/usr/bin/fish");
       }},
      {"a target's own definitions redefined",
       [](ChildEnvironment& t, file_node* t1) {
         t.own(t1, "rec", "changed $@", true, export_always);
         t.own(t1, "OWN", "dropped", false, export_never);
         t.own(t1, "yab", "hidden again", false, export_always);
       }},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    reset_data_base();
    platform::unset_env("SHELL");
    fill_globals();
    // t1: exported own values, one hiding a global, an unexported one that
    // hides nothing, one not exported by default; t2 inside t1; t3 has only
    // its $@; t4 an extra 13-bucket set between its own and the global one,
    // as a pattern's definitions would be.
    file_node* t1 = target("t1");
    own(t1, "EXPREC", "own $@", true, export_always);
    own(t1, "HOME", "own home", false, export_always);
    own(t1, "CMDREC", "unexported own", false, export_never);
    own(t1, "OWN", "$(plain)", true, export_default, origin_command_line);
    own(t1, "ownplain", "x", false);
    file_node* t2 = target("t2", t1);
    own(t2, "OWN", "inner", false, export_always);
    own(t2, "xab", "$@ in t2", true, export_always);
    file_node* t3 = target("t3");
    file_node* t4 = target("t4");
    auto* pattern_set = new variable_set(scope_bucket_count);
    set_chain_link pattern_link{&global_set_chain, pattern_set};
    t4->variable_chain->outer = &pattern_link;
    set_variable_in("PAT", "$@ pattern", origin_makefile, true, pattern_set)->export_mode =
        export_always;
    set_variable_in("plain", "pattern plain", origin_command_line, false, pattern_set);
    set_variable_in("N3", "pattern N3", origin_command_line, false, pattern_set);

    std::vector<file_node*> files = {t1, t2, t3, t4, nullptr};
    expect_same("before", files);
    c.apply(*this, t1);
    expect_same("after", files);
    // A `foreach` scope: 13 buckets inside the global set.
    open_scope();
    set_variable("LOOP", "$@ loop", origin_command_line, true);
    set_variable("plain", "scoped", origin_command_line, false);
    expect_same("in a scope", {nullptr});
    close_scope();
    expect_same("after the scope", {nullptr, t3});

    t4->variable_chain->outer = &global_set_chain;
    delete pattern_set;
    switches.environment_overrides = false;
  }
}

// Entries are laid out once per change: a definition between two children
// reaches the second, in its place.
TEST_F(ChildEnvironment, ADefinitionBetweenTwoChildrenReachesTheSecond) {
  assign("A = 1", origin_command_line);
  file_node* t = target("t");
  EXPECT_EQ(built_environment(t), (std::vector<std::string>{"A=1", "MAKELEVEL=1"}));
  assign("A = $@ 2", origin_command_line);
  EXPECT_EQ(built_environment(t), (std::vector<std::string>{"A=t 2", "MAKELEVEL=1"}));
  export_directive(nullptr, 0, "B = 3");
  unexport_directive("A");
  EXPECT_EQ(built_environment(t), (std::vector<std::string>{"B=3", "MAKELEVEL=1"}));
  // An export mode alone, of names that exist.
  unexport_directive("B");
  export_directive(nullptr, 0, "A");
  EXPECT_EQ(built_environment(t), (std::vector<std::string>{"A=t 2", "MAKELEVEL=1"}));
}

}  // namespace
