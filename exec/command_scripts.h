// Running a file's command script: its automatic variables, the start of its
// commands, and deleting the targets a failed or interrupted command left
// changed.
#pragma once

struct child_record;
struct file_node;

// Starts the commands of a file that must be remade; a script without any
// command finishes the file at once.
void run_script(file_node* file);

// Defines $@ $< $* $% $^ $? in the file's own variable set (the D and F forms
// follow from them). Duplicate dependencies are dropped first.
void set_automatic_variables(file_node* file);

// Drops every later dependency whose name repeats an earlier one; the order
// of the rest stays.
void remove_duplicate_dependencies(file_node* file);

// Deletes the file when its command changed it (its time differs from the
// one looked up before the command ran), unless it is precious, phony or not
// a regular file. `on_behalf` names the target whose command it was, when
// that is another file.
void remove_target(file_node* file, const char* on_behalf);

// Deletes a child's targets (its file and the files it also makes), once.
void remove_child_targets(child_record* child);
