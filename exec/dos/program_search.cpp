// Program search with DOS extension probing.
#include "exec/dos/program_search.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/platform/host.h"

namespace {

// Array order is search priority: `search_dos_program` builds its forms in this order and the
// first hit wins.
constexpr std::array<const char*, 3> launch_extensions{".exe", ".com", ".bat"};
constexpr std::array<const char*, 3> command_com_extensions{".com", ".exe", ".bat"};

std::string slashed(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string in_directory(std::string_view dir, const std::string& name) {
  // The current directory adds no prefix, not even "./"; past this line `out` is not empty, so
  // `back()` is valid.
  if (dir.empty()) return name;
  std::string out(dir);
  if (out.back() != '/') out += '/';
  return out + name;
}

bool is_program_file(const std::string& path, bool must_be_executable) {
  file_status st = host().stat_path(path);
  return st.exists && st.is_regular && (!must_be_executable || st.is_executable);
}

// Every command probes four names in each directory of PATH, and nearly all
// of them are not there. A directory probed often enough has its names read
// once and kept: a name it does not hold then costs nothing, and one status
// call per search on the directory itself tells whether the names are still
// those read (a name made or removed changes its modification time). Time
// stamps are coarser than the time a change takes, so names read from a
// directory that changed shortly before are not kept: a change in the same
// tick could not be told apart.
struct kept_directory {
  unsigned searches = 0;          // while no names were kept
  unsigned searches_to_read = 64;  // before the names are read
  bool kept = false;
  file_status status;  // when the names were read
  std::unordered_set<std::string> names;
};
std::unordered_map<std::string, kept_directory> kept_directories;

constexpr file_time settled_for = 3 * 1000000000ull;  // coarser than any time stamp

bool same_directory_status(const file_status& a, const file_status& b) {
  return a.modified == b.modified && a.changed == b.changed && a.inode == b.inode &&
         a.device == b.device;
}

// The directories to try: "" (the current directory) first when wanted,
// then the elements of the list.
std::vector<std::string_view> search_directories(std::string_view path_list, bool current_first) {
  std::vector<std::string_view> dirs;
  if (current_first) dirs.push_back({});
  // Without this return the loop would turn an empty list into one empty element, which means the
  // current directory.
  if (path_list.empty()) return dirs;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = path_list.find(':', start);
    // "/bin::/usr" gives "/bin", "" and "/usr", and a trailing ':' adds a last empty element. The
    // views point into the caller's list, which must outlive them.
    dirs.push_back(path_list.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return dirs;
}

// A search list split into its directories, each with its record. Every
// command searches the same PATH, so the last list of each kind is kept.
struct split_list {
  bool made = false;
  std::string text;
  std::vector<std::string_view> dirs;  // into `text`
  std::vector<kept_directory*> kept;
};

const split_list& split_search_list(std::string_view path_list, bool current_first) {
  static split_list lists[2];
  split_list& s = lists[current_first ? 1 : 0];
  if (s.made && s.text == path_list) return s;
  s.made = true;
  s.text.assign(path_list);
  s.dirs = search_directories(s.text, current_first);
  s.kept.clear();
  for (std::string_view dir : s.dirs) s.kept.push_back(&kept_directories[std::string(dir)]);
  return s;
}

// The directories of one search, each looked at once: for each, the names
// it holds when they are known (else every name is probed).
class directory_names {
 public:
  explicit directory_names(const split_list& list)
      : dirs_(list.dirs), kept_(list.kept), known_(dirs_.size(), nullptr),
        looked_(dirs_.size(), false) {}

  // Whether `name` may be in directory `i`: false only when the directory
  // is known not to hold it.
  bool may_hold(std::size_t i, const std::string& name) {
    if (!looked_[i]) {
      looked_[i] = true;
      known_[i] = names_of(dirs_[i], *kept_[i]);
    }
    if (known_[i] == &missing_) return false;
    return !known_[i] || known_[i]->count(name) != 0;
  }

 private:
  // The names of a directory as they are now, or null when they are not
  // known; `missing_` when the directory cannot be examined, so nothing in
  // it can be.
  const std::unordered_set<std::string>* names_of(std::string_view dir, kept_directory& d) {
    if (!d.kept && ++d.searches < d.searches_to_read) return nullptr;
    const std::string path = dir.empty() ? "." : std::string(dir);
    file_status now = host().stat_path(path);
    if (!now.exists) return &missing_;
    if (d.kept && same_directory_status(now, d.status)) return &d.names;
    // Read afresh, and kept when settled; a directory that changed is read
    // again only after as many searches as it has names, so reading one
    // that keeps changing costs a fraction of the probes it saves.
    file_time read_at = host().now();
    std::vector<std::string> names;
    bool changed_again = d.kept;
    d.kept = false;
    d.searches = 0;
    d.names.clear();
    if (!now.is_directory || !host().read_directory(path, names)) return nullptr;
    d.names.insert(names.begin(), names.end());
    d.status = now;
    d.kept = now.modified + settled_for < read_at && now.changed + settled_for < read_at;
    if (changed_again || !d.kept) d.searches_to_read += unsigned(names.size());
    return &d.names;  // as they are now, for this search in any case
  }

  const std::vector<std::string_view>& dirs_;
  const std::vector<kept_directory*>& kept_;
  std::vector<const std::unordered_set<std::string>*> known_;
  std::vector<bool> looked_;
  static const std::unordered_set<std::string> missing_;
};
const std::unordered_set<std::string> directory_names::missing_;

// Whether `name` in directory `i` of the search is a program file.
bool found_in(directory_names& names, const std::vector<std::string_view>& dirs, std::size_t i,
              const std::string& name, bool must_be_executable, std::string& path) {
  if (!names.may_hold(i, name)) return false;
  path = in_directory(dirs[i], name);
  return is_program_file(path, must_be_executable);
}

// The first of `forms` found in `dirs`, forms major or directories major.
std::string first_found(const std::vector<std::string>& forms, const std::vector<std::string_view>& dirs,
                        directory_names& names, bool forms_major) {
  std::string p;
  if (forms_major) {
    for (const std::string& form : forms)
      for (std::size_t i = 0; i < dirs.size(); ++i)
        if (found_in(names, dirs, i, form, false, p)) return p;
  } else {
    for (std::size_t i = 0; i < dirs.size(); ++i)
      for (const std::string& form : forms)
        if (found_in(names, dirs, i, form, false, p)) return p;
  }
  return {};
}

// `name` as an executable regular file in `dirs` from the `first` on.
std::string first_native(const std::string& name, const std::vector<std::string_view>& dirs,
                         directory_names& names, std::size_t first) {
  std::string p;
  for (std::size_t i = first; i < dirs.size(); ++i)
    if (found_in(names, dirs, i, name, true, p)) return p;
  return {};
}

}  // namespace

bool has_dos_extension(std::string_view name) {
  // Scans from the end and stops before the first character, so `name[i - 2]` stays in range and a
  // leading '.' never counts. A separator met first ends the scan: "a.b/c" has no extension.
  for (std::size_t i = name.size(); i > 1; --i) {
    char c = name[i - 1];
    if (c == '/' || c == '\\' || c == ':') return false;
    if (c == '.') return name[i - 2] != '/' && name[i - 2] != '\\' && name[i - 2] != ':';
  }
  return false;
}

std::string_view dos_base_name(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_batch_name(std::string_view path) {
  // For a shorter path the offset below would wrap around.
  if (path.size() < 4) return false;
  std::string_view ext = path.substr(path.size() - 4);
  // Setting bit 0x20 folds ASCII capitals to lower case, so ".BAT" matches without depending on
  // the locale.
  return ext[0] == '.' && (ext[1] | 0x20) == 'b' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 't';
}

std::string search_dos_program(std::string_view name, std::string_view path_list, search_order order) {
  if (name.empty()) return {};
  const std::string written = slashed(name);
  const bool has_directory = written.find('/') != std::string::npos;
  const bool forms_major = order == search_order::launch_order;

  std::vector<std::string> forms;
  if (has_dos_extension(written)) {
    forms.push_back(written);
  } else {
    for (const char* ext : order == search_order::launch_order ? launch_extensions : command_com_extensions)
      forms.push_back(written + ext);
  }
  if (has_directory) {
    for (const std::string& form : forms)
      if (is_program_file(form, false)) return form;
    if (!has_dos_extension(written) && is_program_file(written, true)) return written;
    return {};
  }
  // The current directory first, then the list; the bare name only along
  // the list.
  const split_list& list = split_search_list(path_list, true);
  const std::vector<std::string_view>& dirs = list.dirs;
  directory_names names(list);
  if (std::string p = first_found(forms, dirs, names, forms_major); !p.empty()) return p;
  if (has_dos_extension(written)) return {};
  return first_native(written, dirs, names, 1);
}

std::string search_along_path(std::string_view name, std::string_view path_list) {
  const split_list& list = split_search_list(path_list, false);
  directory_names names(list);
  return first_native(std::string(name), list.dirs, names, 0);
}
