// The shared corpus of real-world LISP programs, beside the project (../shared/corpus), for
// the tests that read real code. Tests skip when it is absent.
#ifndef QV_TESTS_CORPUS_FILES_H
#define QV_TESTS_CORPUS_FILES_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qv_test {

inline std::string corpus_dir() {
  const char *dir = std::getenv("QV_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : QV_SOURCE_DIR_DEFAULT) + "/../shared/corpus";
}

// The corpus's .lsp files (any case of the extension), in path order; none when there is
// no corpus.
inline std::vector<std::filesystem::path> corpus_files() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(corpus_dir(), ec)) return files;
  for (const auto &entry : fs::recursive_directory_iterator(corpus_dir(), ec)) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".lsp" || ext == ".LSP")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qv_test

#endif  // QV_TESTS_CORPUS_FILES_H
