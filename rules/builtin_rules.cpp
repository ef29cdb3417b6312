// The built-in tables: suffixes, suffix rules, pattern and terminal rules, and
// the tool variables their commands use. In the command texts "\n" separates
// command lines.
#include "rules/builtin_rules.h"

#include "base/memory.h"
#include "base/switch_values.h"
#include "language/command_script.h"
#include "language/file_table.h"
#include "language/name_list.h"
#include "language/variables.h"
#include "rules/pattern_rules.h"


namespace {

// Holds the default knowledge of a run as constant tables and copies it into the shared file
// table, the variables and the pattern rule list. Suffix rules become ordinary file entries whose
// names are the suffixes, while pattern and terminal rules go through one installer with a flag
// telling them apart. The command texts lean on the tool variables by name, so a renamed variable
// must be changed in both tables. The pieces of the suffix string are joined by the language, so
// each piece but the last must end in a blank, or ".tex" and ".weldsrc" would become one name.
const char builtin_suffixes[] =
    ".out .a .ln .o .c .cc .C .p .f .F .r .y .l .s .S .mod .sym .def .h .hdoc .dvi .tex "
    ".weldsrc .weld .wldsrc .w .ch .web .sh .zvc .zv .com .exe .bat .pas .tpu .tpp .tpw "
    ".obj .asm";

// A suffix rule in makefile form: the suffixes stand for the target and there is no dependency
// field, since the first suffix of a pair already names the source.
struct suffix_rule_entry {
  const char* target;
  const char* commands;
};

// A pair gives source then target: ".c.o" makes foo.o from foo.c. A single suffix makes the file
// without one: ".c" makes foo from foo.c. A new suffix must also go into builtin_suffixes, or its
// entry is just a file with an odd name.
const suffix_rule_entry suffix_rules[] = {
    {".o", "$(LINK.o) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".s", "$(LINK.s) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".S", "$(LINK.S) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".c", "$(LINK.c) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".cc", "$(LINK.cc) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".C", "$(LINK.C) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".f", "$(LINK.f) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".p", "$(LINK.p) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".F", "$(LINK.F) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".r", "$(LINK.r) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".mod", "$(COMPILE.mod) -o $@ -e $@ $^"},
    {".def.sym", "$(COMPILE.def) -o $@ $<"},
    {".sh", "cat $< >$@ \n chmod a+x $@"},
    {".s.o", "$(COMPILE.s) -o $@ $<"},
    {".S.o", "$(COMPILE.S) -o $@ $<"},
    {".c.o", "$(COMPILE.c) $< $(OUTPUT_OPTION)"},
    {".cc.o", "$(COMPILE.cc) $< $(OUTPUT_OPTION)"},
    {".C.o", "$(COMPILE.C) $< $(OUTPUT_OPTION)"},
    {".f.o", "$(COMPILE.f) $< $(OUTPUT_OPTION)"},
    {".p.o", "$(COMPILE.p) $< $(OUTPUT_OPTION)"},
    {".F.o", "$(COMPILE.F) $< $(OUTPUT_OPTION)"},
    {".r.o", "$(COMPILE.r) $< $(OUTPUT_OPTION)"},
    {".mod.o", "$(COMPILE.mod) -o $@ $<"},
    {".c.ln", "$(LINT.c) -C$* $<"},
    {".y.ln", "$(YACC.y) $< \n $(LINT.c) -C$* ytab.c \n $(RM) ytab.c"},
    {".l.ln", "@$(RM) $*.c\n $(LEX.l) $< > $*.c\n$(LINT.c) -i $*.c -o $@\n $(RM) $*.c"},
    {".y.c", "$(YACC.y) $< \n mv -f y.tab.c $@"},
    {".l.c", "@$(RM) $@ \n $(LEX.l) $< > $@"},
    {".F.f", "$(PREPROCESS.F) $< $(OUTPUT_OPTION)"},
    {".r.f", "$(PREPROCESS.r) $< $(OUTPUT_OPTION)"},
    {".l.r", "$(LEX.l) $< > $@ \n mv -f lex.yy.r $@"},
    {".S.s", "$(PREPROCESS.S) $< > $@"},
    {".weldsrc.hdoc", "$(DOCWELD) $(DOCWELD_FLAGS) $< -o $@"},
    {".weld.hdoc", "$(DOCWELD) $(DOCWELD_FLAGS) $< -o $@"},
    {".wldsrc.hdoc", "$(DOCWELD) $(DOCWELD_FLAGS) $< -o $@"},
    {".tex.dvi", "$(TEX) $<"},
    {".weldsrc.dvi", "$(WELD2DVI) $(WELD2DVI_FLAGS) $<"},
    {".weld.dvi", "$(WELD2DVI) $(WELD2DVI_FLAGS) $<"},
    {".wldsrc.dvi", "$(WELD2DVI) $(WELD2DVI_FLAGS) $<"},
    {".w.c", "$(CTANGLE) $< - $@"},
    {".web.p", "$(TANGLE) $<"},
    {".w.tex", "$(CWEAVE) $< - $@"},
    {".web.tex", "$(WEAVE) $<"},
};

const builtin_rule_entry pattern_rule_table[] = {
    {"(%)", "%", "$(AR) $(ARFLAGS) $@ $<"},
    {"%.out", "%", "@rm -f $@ \n cp $< $@"},
    {"%.c", "%.w %.ch", "$(CTANGLE) $^ $@"},
    {"%.tex", "%.w %.ch", "$(CWEAVE) $^ $@"},
};

// These match any name, so they are kept terminal: the search tries them only without intermediate
// files, which stops it from chaining through ever longer names. The directory goes in front of
// the whole dependency: src/foo.c is looked for as src/RCS/foo.c,v.
const builtin_rule_entry terminal_rule_table[] = {
    {"%", "%,v", "+$(CHECKOUT,v)"},
    {"%", "RCS/%,v", "+$(CHECKOUT,v)"},
    {"%", "s.%", "$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<"},
    {"%", "SCCS/s.%", "$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<"},
};

struct tool_variable {
  const char* name;
  const char* value;
};

// Values refer to one another and to $@ or $<, which mean something only while commands are
// expanded. CHECKOUT,v tests whether the target exists: if foo.c does, filter-out removes it and
// the command is empty; if not, the word foo.c-noexist is left and patsubst turns it into the
// $(CO) command.
const tool_variable tool_variables[] = {
    {"AR", "ar"},
    {"ARFLAGS", "rv"},
    {"AS", "as"},
    {"CC", "cc"},
    {"CXX", "c++"},
    {"CHECKOUT,v",
     "$(patsubst $@-noexist,$(CO) $(COFLAGS) $< $@,\t\t$(filter-out $@,$(firstword $(wildcard $@) "
     "$@-noexist)))"},
    {"CO", "co"},
    {"CPP", "$(CC) -E"},
    {"ENVARGS", "go32.exe"},
    {"FC", "f77"},
    {"F77", "$(FC)"},
    {"F77FLAGS", "$(FFLAGS)"},
    {"GET", "sccs_get"},
    {"LD", "ld"},
    {"LEX", "lex"},
    {"LINT", "lint"},
    {"M2C", "m2c"},
    {"PC", "pc"},
    {"YACC", "yacc"},
    {"DOCWELD", "docweld"},
    {"TEX", "tex"},
    {"WELD2DVI", "weld2dvi"},
    {"WEAVE", "weave"},
    {"CWEAVE", "cweave"},
    {"TANGLE", "tangle"},
    {"CTANGLE", "ctangle"},
    {"RM", "rm -f"},
    {"LINK.o", "$(CC) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.c", "$(CC) $(CFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.c", "$(CC) $(CFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.cc", "$(CXX) $(CXXFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"COMPILE.C", "$(COMPILE.cc)"},
    {"LINK.cc", "$(CXX) $(CXXFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"LINK.C", "$(LINK.cc)"},
    {"YACC.y", "$(YACC) $(YFLAGS)"},
    {"LEX.l", "$(LEX) $(LFLAGS) -t"},
    {"COMPILE.f", "$(FC) $(FFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.f", "$(FC) $(FFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.r", "$(FC) $(FFLAGS) $(RFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.r", "$(FC) $(FFLAGS) $(RFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.def", "$(M2C) $(M2FLAGS) $(DEFFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.mod", "$(M2C) $(M2FLAGS) $(MODFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.p", "$(PC) $(PFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.p", "$(PC) $(PFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"LINK.s", "$(CC) $(ASFLAGS) $(LDFLAGS) $(TARGET_MACH)"},
    {"COMPILE.s", "$(AS) $(ASFLAGS) $(TARGET_MACH)"},
    {"LINK.S", "$(CC) $(ASFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_MACH)"},
    {"COMPILE.S", "$(CC) $(ASFLAGS) $(CPPFLAGS) $(TARGET_MACH) -c"},
    {"PREPROCESS.S", "$(CC) -E $(CPPFLAGS)"},
    {"PREPROCESS.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -F"},
    {"PREPROCESS.r", "$(FC) $(FFLAGS) $(RFLAGS) $(TARGET_ARCH) -F"},
    {"LINT.c", "$(LINT) $(LINTFLAGS) $(CPPFLAGS) $(TARGET_ARCH)"},
    {"OUTPUT_OPTION", "-o $@"},
};

}  // namespace

void install_builtin_suffixes() {
  // Comes before the switch test, so suffixes_node is set under either setting.
  file_table.suffixes_node = add_file(".SUFFIXES");
  if (switches.no_builtin_rules) {
    set_variable("SUFFIXES", "", origin_default, false);
    return;
  }
  // The parser takes a pointer to writable text and moves it along, so it works on a copy of the
  // constant.
  std::string text = builtin_suffixes;
  char* position = text.data();
  file_table.suffixes_node->dependencies = glob_name_list(parse_name_list<dep_link>(&position, '\0', true));
  set_variable("SUFFIXES", builtin_suffixes, origin_default, false);
}

void install_builtin_suffix_rules() {
  if (switches.no_builtin_rules) return;
  for (const suffix_rule_entry& e : suffix_rules) {
    file_node* f = add_file(e.target);
    if (f->commands) continue;  // a rule already given keeps its commands
    command_script* s = new_command_script();
    // The script gets its own copy on the heap, as the table's text is a constant.
    s->text = strdup_or_die(e.commands);
    f->commands = s;
  }
}

void define_builtin_tool_variables() {
  // No switch is tested: a makefile's own rules may use $(CC) or $(COMPILE.c) even when the
  // built-in rules are off.
  for (const tool_variable& v : tool_variables) set_variable(v.name, v.value, origin_default, true);
}

void install_builtin_pattern_rules() {
  if (switches.no_builtin_rules) return;
  for (const builtin_rule_entry& e : pattern_rule_table) install_builtin_pattern_rule(e, false);
  // The flag makes the rule terminal. Passing false would leave these "%" rules out of searches
  // for intermediate files, and strike them out wherever a more specific target matches.
  for (const builtin_rule_entry& e : terminal_rule_table) install_builtin_pattern_rule(e, true);
}
