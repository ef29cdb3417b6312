// Makefile variables: records, the sets that hold them and the chains that
// stack sets for lookups. There is one global set (makefiles, environment,
// command line, built-in defaults), one small set per file whose commands run
// (its automatic variables) and one short-lived set per `foreach` call.
//
// Every definition carries an origin, and a definition never replaces one of
// a stronger origin: this one rule gives command-line precedence, `override`
// and --environment-overrides. The export mode, together with the origin,
// decides what a child process sees in its environment.
//
// Sets keep bucket chains with new records at the head, because the
// data-base printout and a child's environment show that order. The name hash
// sees only a name's last bytes, so the global set also keeps an index for
// O(1) lookups; the small sets are searched through their buckets.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct file_node;

enum variable_origin : unsigned short {
  origin_default = 0,
  origin_environment = 1,
  origin_makefile = 2,
  origin_environment_override = 3,
  origin_command_line = 4,
  origin_override = 5,
  origin_automatic = 6,
};

enum export_mode_value : unsigned short {
  export_always = 0,
  export_never = 1,
  export_if_set = 2,   // unless its origin is origin_default
  export_default = 3,  // by origin, name and export_all_variables
};

// One variable. Owned by its set; lives as long as the set (the global set
// for the whole run). `value` is the unexpanded text of a recursive variable
// and the already expanded text of a simple one.
struct variable_record {
  variable_record* bucket_next = nullptr;
  std::string name;
  std::string value;
  unsigned short origin = origin_default;
  bool is_recursive = false;
  bool being_expanded = false;  // recursion guard while its value expands
  unsigned short export_mode = export_default;
};

inline constexpr unsigned global_bucket_count = 523;
inline constexpr unsigned file_set_bucket_count = 23;
inline constexpr unsigned scope_bucket_count = 13;

// A hash table of records. Owns its records. `index` is kept only for the
// global set.
struct variable_set {
  explicit variable_set(unsigned buckets, bool indexed = false);
  ~variable_set();
  variable_set(const variable_set&) = delete;
  variable_set& operator=(const variable_set&) = delete;

  std::unique_ptr<variable_record*[]> buckets;
  unsigned bucket_count;
  unsigned record_count = 0;
  std::unique_ptr<std::unordered_map<std::string_view, variable_record*>> index;
};

// One link of a lookup chain: a set and the chain it is nested in. A file's
// link owns its set; the global link is static.
struct set_chain_link {
  set_chain_link* outer = nullptr;
  variable_set* set = nullptr;
};

extern variable_set global_variable_set;
extern set_chain_link global_set_chain;
// Where lookups and plain definitions start: normally `global_set_chain`;
// changed by open_scope/close_scope and, for one expansion, by a
// `chain_scope`.
extern set_chain_link* current_set_chain;

// Makes `chain` current for the scope's life (an expansion in a file's
// variables): put back when it ends, also when a fatal report unwinds it.
class chain_scope {
 public:
  explicit chain_scope(set_chain_link* chain) : saved_(current_set_chain) {
    if (chain) current_set_chain = chain;
  }
  ~chain_scope() { current_set_chain = saved_; }
  chain_scope(const chain_scope&) = delete;
  chain_scope& operator=(const chain_scope&) = delete;

 private:
  set_chain_link* saved_;
};
// Set by a bare `export` line or .EXPORT_ALL_VARIABLES, cleared by a bare
// `unexport` line.
extern bool export_all_variables;

// Counts the changes to the global set: records entered, redefined, promoted
// or given an export mode, and the set cleared. The child environment lays
// the global part out once per count, so code that writes a field of a
// global record itself, not through set_variable_in, bumps it.
extern unsigned long global_variables_generation;

// Defines `name` in `set` under the origin rule and gives the record (new or
// existing). Under --environment-overrides an environment definition counts
// as origin_environment_override, and an existing environment record is
// promoted to it when a later definition reaches it.
variable_record* set_variable_in(std::string_view name, std::string_view value,
                                 variable_origin origin, bool recursive, variable_set* set);

// set_variable_in on the innermost set of `current_set_chain`.
variable_record* set_variable(std::string_view name, std::string_view value, variable_origin origin,
                              bool recursive);

// set_variable_in on the file's own set; the caller made the chain with
// make_file_chain.
variable_record* set_file_variable(std::string_view name, std::string_view value,
                                   variable_origin origin, bool recursive, file_node* file);

// The record found first along `current_set_chain`, or none.
variable_record* find_variable(std::string_view name);
// The record of `name` in one set only, or none.
variable_record* find_variable_in_set(const variable_set* set, std::string_view name);

// Push and pop a 13-bucket set on `current_set_chain` (one `foreach` call);
// closing releases the set and its records.
void open_scope();
void close_scope();

// Gives the file its own 23-bucket set when it has none, and points the
// chain's outer link at the parent file's chain (made as needed) or at the
// global chain. Called before each use, since the parent may change.
void make_file_chain(file_node* file);

// Two file records become one: the absorbed record's own set is merged into
// the surviving one's (the survivor's definitions win) or simply taken over;
// `absorbed` is none afterwards. Outer sets are shared and never merged.
void absorb_chain(set_chain_link*& surviving, set_chain_link*& absorbed);
// Frees a file's own link and its set (a reset of the file table).
void release_file_chain(set_chain_link* link);

// The built-in variables: MAKELEVEL, MAKE_VERSION, SHELL, MAKEFILES and the
// D and F variants of the automatic variables. Called once at start-up,
// after the environment and the command line were entered.
void install_builtin_variables();

// If the line is an assignment, performs it and gives the record; otherwise
// gives none and changes nothing. The operator is the first of =, :=, ::=,
// :::=, +=, ?=, != outside $(...) and ${...} references; a ':' before it
// makes the line a rule. `?=` defines (recursive) only a variable that has
// no definition at all and then gives the existing record; `:::=` stores
// the expansion with each '$' doubled, as a recursive value; `!=` runs the
// expansion as a command (shell_command_value) and keeps its output as a
// recursive value. `file` is the makefile name for messages, or null.
variable_record* parse_assignment(const char* file, unsigned long line, std::string_view text,
                                  variable_origin origin);

// The `export` and `unexport` directives; `rest` is the line after the
// keyword. An empty rest sets or clears `export_all_variables`; `export` of
// an assignment defines it (origin_makefile) and exports it; otherwise each
// word names a variable (created empty when missing) that is exported or
// never exported.
void export_directive(const char* file, unsigned long line, std::string_view rest);
void unexport_directive(std::string_view rest);
// Looks `name` up, creating it empty (makefile origin, simple) when missing,
// and sets its export mode.
variable_record* set_export_mode(std::string_view name, export_mode_value mode);

// The environment of a child process: "NAME=value" for every exported
// variable of the file's chain (or the current chain without a file), the
// innermost definition winning, recursive values expanded except those that
// came from the environment, then the process environment's SHELL (the
// variable SHELL is never passed) and "MAKELEVEL=" one higher last. A
// null-terminated array; the caller owns it (free_child_environment).
char** make_child_environment(file_node* file);
void free_child_environment(char** environment);
// Whether a child sees the variable (its export mode, origin, name and
// export_all_variables; MAKELEVEL and SHELL are set apart by the builder).
bool exported_to_children(const variable_record* record);

// The "# Variables" section of the data-base printout.
void dump_all_variables();
// Every record of the set in bucket order, then the count line.
void dump_variable_set(const variable_set* set, const char* prefix);
// The file's own set with the prefix "# ", when it has a chain.
void dump_file_variables(const file_node* file);
void dump_variable(const variable_record* record, const char* prefix);

// The words for an origin: what $(origin NAME) gives, and the comment the
// printout shows. An origin outside the seven is an internal error.
struct origin_words {
  const char* function;
  const char* printout;
};
const origin_words& words_of_origin(unsigned origin);

// Drops every variable and scope and clears the flags (tests, a fresh start).
void reset_variables();
