// A notice sink that keeps every notice a batch run shows, in order, for the tests to read.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_options.h"

namespace sliceva::test {

class RecordingNotices final : public NoticeSink {
public:
    std::vector<std::string> texts;
    void Notice(const std::string& text) override { texts.push_back(text); }
};

}  // namespace sliceva::test
