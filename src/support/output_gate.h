#pragma once
// The one check every written file passes: a run never writes onto what it reads. A run
// names its inputs (the source, the tiles a manifest describes, a batch's input tree) in
// a ProtectedInputs for its lifetime; PendingFile refuses any target that is one of them
// or lies inside one of the trees, before any temporary is made.
//
// Files are known by device and inode, so every spelling of a path, a symbolic link and a
// hard link are caught alike; trees by walking up from the target's directory.
#include <sys/types.h>

#include <string>
#include <vector>

namespace sliceva {

class ProtectedInputs {
public:
    // Registered process-wide until destroyed; any thread may write meanwhile.
    ProtectedInputs();
    ~ProtectedInputs();
    ProtectedInputs(const ProtectedInputs&) = delete;
    ProtectedInputs& operator=(const ProtectedInputs&) = delete;

    // The file at `path`: the entry itself and, when it is a link, what it leads to. A
    // missing path adds nothing (nothing there can be overwritten).
    void AddFile(const std::string& path);
    // Every file below the directory `dir`, at any depth.
    void AddTree(const std::string& dir);
    // A directory inside an added tree where writing is allowed, with everything below it:
    // an output tree inside a batch's input tree.
    void LeaveOut(const std::string& dir);

    struct Id {
        dev_t device;
        ino_t inode;
        bool operator==(const Id&) const = default;
    };

private:
    friend void CheckOutputTarget(const std::string& path);
    std::vector<Id> files_, trees_, leftOut_;
};

// Raises "Cannot create file \"<path>\". <reason>" when `path` is a protected file or lies
// inside a protected tree (and not inside a directory left out of it).
void CheckOutputTarget(const std::string& path);

}  // namespace sliceva
