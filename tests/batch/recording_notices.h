// A notice sink that keeps every notice a batch run shows, in order, for the tests to read,
// with the files it wrote and the targets a dry run listed.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_options.h"

namespace sliceva::test {

class RecordingNotices final : public NoticeSink {
public:
    struct PlannedStep {
        std::string action, source;
        std::vector<std::string> targets;
    };
    std::vector<std::string> texts, written;
    std::vector<PlannedStep> planned;

    void Notice(const std::string& text) override { texts.push_back(text); }
    void Written(const std::string& path) override { written.push_back(path); }
    void Planned(const std::string& action, const std::string& source,
                 const std::vector<std::string>& targets) override {
        planned.push_back({action, source, targets});
    }
};

}  // namespace sliceva::test
