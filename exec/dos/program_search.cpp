// Program search with DOS extension probing.
#include "exec/dos/program_search.h"

#include <array>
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

// The first of `forms` found in `dirs`, forms major or directories major.
std::string first_found(const std::vector<std::string>& forms, const std::vector<std::string_view>& dirs,
                        bool forms_major) {
  // With a.com in the current directory and a.exe only in /bin, forms major returns /bin/a.exe and
  // directories major returns a.com. Execute permission is not required of either.
  if (forms_major) {
    for (const std::string& form : forms)
      for (std::string_view dir : dirs)
        if (std::string p = in_directory(dir, form); is_program_file(p, false)) return p;
  } else {
    for (std::string_view dir : dirs)
      for (const std::string& form : forms)
        if (std::string p = in_directory(dir, form); is_program_file(p, false)) return p;
  }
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
    // The bare name comes after the extension forms and must be executable, so a plain data file
    // of that name is not taken for a program.
    if (!has_dos_extension(written) && is_program_file(written, true)) return written;
    return {};
  }
  if (std::string p = first_found(forms, search_directories(path_list, true), forms_major); !p.empty())
    return p;
  // A name with an extension was already tried as written in every directory, so the native step
  // is left to bare names.
  if (has_dos_extension(written)) return {};
  return search_along_path(written, path_list);
}

std::string search_along_path(std::string_view name, std::string_view path_list) {
  const std::string written(name);
  for (std::string_view dir : search_directories(path_list, false))
    if (std::string p = in_directory(dir, written); is_program_file(p, true)) return p;
  return {};
}
