#include "support/output_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "support/files.h"
#include "support/user_texts.h"

namespace sliceva {
namespace {

using Id = ProtectedInputs::Id;

// Writers run on worker threads while a run registers and ends on its own thread.
std::mutex registryMutex;
std::vector<const ProtectedInputs*> registry;

std::optional<Id> IdOf(const std::string& path, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return Id{st.st_dev, st.st_ino};
}

bool Holds(const std::vector<Id>& ids, const Id& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void AddDirectory(std::vector<Id>& ids, const std::string& dir) {
    if (const auto id = IdOf(dir, true)) ids.push_back(*id);
}

// Whether the directory `dir` lies inside one of `trees` (itself included) without lying
// in one of `leftOut` first. The walk goes up by "..", so links on the way count as the
// directories they lead to, and any spelling of the path comes to the same answer.
bool InsideTree(const std::string& dir, const std::vector<Id>& trees,
                const std::vector<Id>& leftOut) {
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be reached cannot take a file either.
    bool inside = false;
    while (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) break;
        const Id id{st.st_dev, st.st_ino};
        if (Holds(leftOut, id)) break;
        if (Holds(trees, id)) {
            inside = true;
            break;
        }
        const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat up {};
        const bool atRoot = parent < 0 || (::fstat(parent, &up) == 0 && up.st_dev == id.device &&
                                           up.st_ino == id.inode);
        ::close(fd);
        fd = parent;
        if (atRoot) break;
    }
    if (fd >= 0) ::close(fd);
    return inside;
}

}  // namespace

ProtectedInputs::ProtectedInputs() {
    std::lock_guard lock(registryMutex);
    registry.push_back(this);
}

ProtectedInputs::~ProtectedInputs() {
    std::lock_guard lock(registryMutex);
    std::erase(registry, this);
}

void ProtectedInputs::AddFile(const std::string& path) {
    const auto entry = IdOf(path, false);
    const auto file = IdOf(path, true);
    std::lock_guard lock(registryMutex);
    if (entry) files_.push_back(*entry);
    if (file && file != entry) files_.push_back(*file);
}

void ProtectedInputs::AddTree(const std::string& dir) {
    std::lock_guard lock(registryMutex);
    AddDirectory(trees_, dir);
}

void ProtectedInputs::LeaveOut(const std::string& dir) {
    std::lock_guard lock(registryMutex);
    AddDirectory(leftOut_, dir);
}

void CheckOutputTarget(const std::string& path) {
    std::vector<Id> files, trees, leftOut;
    {
        std::lock_guard lock(registryMutex);
        for (const ProtectedInputs* inputs : registry) {
            files.insert(files.end(), inputs->files_.begin(), inputs->files_.end());
            trees.insert(trees.end(), inputs->trees_.begin(), inputs->trees_.end());
            leftOut.insert(leftOut.end(), inputs->leftOut_.begin(), inputs->leftOut_.end());
        }
    }
    // The entry at the name and what it leads to: a link to an input is no way to it.
    for (const bool followLink : {false, true}) {
        const auto id = IdOf(path, followLink);
        if (id && Holds(files, *id)) RaiseCannotCreate(path, std::string(texts::kTargetIsInput));
    }
    if (trees.empty()) return;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    if (InsideTree(dir, trees, leftOut))
        RaiseCannotCreate(path, std::string(texts::kTargetInInputTree));
}

}  // namespace sliceva
