// A file selector whose dialogs a test answers: it keeps each request and its answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/file_selector/file_selector.h"

namespace vennari::test {

// Each dialog call only queues its request and returns. The callback runs inside the test's call
// of answer(), so a dialog stays open for as long as the test likes.
class FakeFileSelector final : public platform::FileSelector {
public:
    enum class Kind { Open, Save, Folder };
    // One shape for all three dialogs; what a dialog does not have stays empty, such as the
    // filters of a folder request or the suggested name of an open one.
    struct Request {
        Kind kind;
        std::string title, initialFolder, suggestedName;
        std::vector<platform::FileFilter> filters;
        bool multiple = false;
        Answer answer;
    };

    void openFiles(platform::OpenFilesOptions options, Answer answer) override {
        requests.push_back({Kind::Open,
                            options.title,
                            options.initialFolder,
                            {},
                            options.filters,
                            options.multiple,
                            std::move(answer)});
    }
    void saveFile(platform::SaveFileOptions options, Answer answer) override {
        requests.push_back({Kind::Save, options.title, options.initialFolder, options.suggestedName,
                            options.filters, false, std::move(answer)});
    }
    void chooseFolder(platform::ChooseFolderOptions options, Answer answer) override {
        requests.push_back(
            {Kind::Folder, options.title, options.initialFolder, {}, {}, false, std::move(answer)});
    }

    // Answers the oldest open request; false when none is open.
    bool answer(platform::FileSelection selection) {
        if (requests.empty())
            return false;
        // Taken out of the list before the callback runs, since that may ask for another dialog
        // and so change the vector.
        auto request = std::move(requests.front());
        requests.erase(requests.begin());
        request.answer(std::move(selection));
        return true;
    }

    // The requests still open, oldest first; answer() removes the one it answers.
    std::vector<Request> requests;
};

}  // namespace vennari::test
