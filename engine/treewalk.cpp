#include "engine/treewalk.h"

#include <sys/stat.h>

namespace hv {

namespace {

constexpr const char* kSkippedFolder = "Current";

struct TWalk {
  const std::atomic<bool>& Stop;
  const TFileVisitor& Visit;
  TFolderTable* Folders;
  uint32_t NextIndex = 0;

  void Folder(std::shared_ptr<const TFdHandle> handle, const std::string& path, uint32_t parent,
              const std::string& name) {
    const int fd = handle->Get();
    const uint32_t index = NextIndex++;
    if (Folders) {
      struct stat st {};
      ::fstat(fd, &st);
      Folders->Entries.push_back({parent, name, path, st.st_dev, st.st_ino});
    }
    std::vector<TSearchRec> entries;
    if (!ListFolder(fd, entries)) return;
    const TWalkFolder folder{index, fd, &path, handle};
    for (const TSearchRec& entry : entries) {
      if (Stop.load(std::memory_order_relaxed)) return;
      if (!entry.Stated) continue;
      if (entry.Attr & faDirectory) {
        if (entry.Name == "." || entry.Name == ".." || entry.Name == kSkippedFolder) continue;
        auto sub = std::make_shared<const TFdHandle>(OpenFolderAt(fd, entry.Name));
        if (sub->Valid()) Folder(std::move(sub), path + entry.Name + "/", index, entry.Name);
      } else if ((entry.Attr & (faSymLink | faSpecial)) == 0) {
        Visit(folder, entry);
      }
    }
  }
};

}  // namespace

void WalkTree(const std::string& rootPath, const std::atomic<bool>& stop,
              const TFileVisitor& visit, TFolderTable* folders) {
  auto root = std::make_shared<const TFdHandle>(OpenFolder(rootPath));
  if (!root->Valid()) return;
  TWalk walk{stop, visit, folders};
  walk.Folder(std::move(root), rootPath, 0, std::string());
}

}  // namespace hv
